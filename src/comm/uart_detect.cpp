/*
 * Probes the registers at an I/O base to tell whether a UART answers and which kind it is, and
 * switches its FIFOs. Nothing is remembered between calls; each one works on the chip itself.
 * ClassifyUart tries the scratch register first and then looks at what IIR shows once FIFOs are
 * requested, so the first missing feature decides the kind.
 */
#include "comm/uart_detect.h"

#include "comm/uart_io.h"

namespace qv::uart {

const std::array<const char*, 5> kUartKindNames = {"16550A", "16550", "8250A/16450", "8250B", "No UART"};

namespace {

constexpr uint8_t kScratchProbe = 0xF0;

// Bits that an 8250-family UART always reads as zero.
bool RegistersLookLikeUart(uint16_t base) {
  return (ReadRegister(base, kIer) & ~kIerMask) == 0 && (ReadRegister(base, kIir) & kIirReserved) == 0 &&
         (ReadRegister(base, kMcr) & ~kMcrMask) == 0;
}

bool InterruptEnableTakesZero(uint16_t base) {
  uint8_t saved = ReadRegister(base, kIer);
  WriteRegister(base, kIer, 0);
  uint8_t back = ReadRegister(base, kIer);
  WriteRegister(base, kIer, saved);
  return back == 0;
}

}  // namespace

// The read-only test goes first, so IER is written only where the registers already look right.
bool UartPresent(uint16_t base) { return RegistersLookLikeUart(base) && InterruptEnableTakesZero(base); }

UartKind ClassifyUart(uint16_t base, bool testPresence) {
  if (testPresence && !UartPresent(base)) return UartKind::kNone;
  uint8_t scratch = ReadRegister(base, kScr);
  WriteRegister(base, kScr, kScratchProbe);
  // A chip without a scratch register does not give the probe value back, so this return has
  // nothing to restore.
  if (ReadRegister(base, kScr) != kScratchProbe) return UartKind::k8250;
  WriteRegister(base, kScr, scratch);
  uint8_t before = ReadRegister(base, kIir);
  WriteRegister(base, kFcr, kFcrEnable | kFcrTrigger14);
  uint8_t after = ReadRegister(base, kIir);
  if ((before & kIirFifoMask) != kIirFifoEnabled) {
    WriteRegister(base, kFcr, kFcrEnable);
    WriteRegister(base, kFcr, 0);
  }
  switch (after & kIirFifoMask) {
    case kIirFifoEnabled: return UartKind::k16550A;
    case kIirFifo16550: return UartKind::k16550;
    default: return UartKind::k16450;  // 01 is no 8250-family pattern: no working FIFOs
  }
}

bool FifoEnabled(uint16_t base) { return (ReadRegister(base, kIir) & kIirFifoMask) == kIirFifoEnabled; }

void SetFifo(uint16_t base, bool on, uint8_t level) {
  WriteRegister(base, kFcr, kFcrEnable);
  uint8_t value = 0;
  if (on) {
    // The trigger is rounded down: level 10 is not below 4 or 8 but is below 14, so it gets
    // kFcrTrigger8; the default level 0 gets kFcrTrigger1.
    value = kFcrEnable | (level < 4    ? kFcrTrigger1
                          : level < 8  ? kFcrTrigger4
                          : level < 14 ? kFcrTrigger8
                                       : kFcrTrigger14);
  }
  WriteRegister(base, kFcr, value);
}

}  // namespace qv::uart
