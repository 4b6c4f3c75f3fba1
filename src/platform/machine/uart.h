// An 8250-family UART at eight I/O ports, register-exact after the 16550A datasheet, in the
// variants 16550A, 16550 (FIFOs that do not come on fully), 16450 (no FIFOs) and 8250 (no
// scratch register either), wired to a line. Its interrupt state is derived from its registers
// in one place (Cause) and drives its IRQ line through OUT2.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/machine/host_services.h"
#include "platform/machine/line.h"

namespace qv {

class Interrupts;

enum class UartKind { k16550A, k16550, k16450, k8250 };

// "16550A", "16550", "16450", "8250" (any case); false for anything else.
bool ParseUartKind(std::string_view text, UartKind& kind);

// Register offsets and bits.
namespace uart {
constexpr uint8_t kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6,
                  kScratch = 7;
constexpr uint8_t kIerReceived = 0x01, kIerTransmit = 0x02, kIerLineStatus = 0x04, kIerModem = 0x08;
constexpr uint8_t kIirNone = 0x01, kIirLineStatus = 0x06, kIirReceived = 0x04, kIirTimeout = 0x0C,
                  kIirTransmit = 0x02, kIirModem = 0x00;
constexpr uint8_t kLcrBreak = 0x40, kLcrDivisor = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kLsrReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04, kLsrFraming = 0x08,
                  kLsrBreak = 0x10, kLsrThrEmpty = 0x20, kLsrIdle = 0x40, kLsrFifoError = 0x80;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
}  // namespace uart

class Uart : public IdleDevice {
 public:
  static constexpr int kFifoSize = 16;

  // source tells this UART apart from others on the same IRQ line. With pace, bytes leave at
  // the divisor's rate instead of as fast as the line takes them.
  Uart(Interrupts& interrupts, HostClock& clock, Line& line, UartKind kind, uint16_t base, int irq,
       unsigned source, bool pace);

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  UartKind kind() const { return kind_; }
  Line& line() { return line_; }

  // The registers, by offset 0-7.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The idle call: hand held bytes to the line, take in what it read, follow its modem lines.
  void BeforeIdle() override {}
  void AfterIdle() override;
  // Microseconds until a paced transmitter can take its next byte; 0 when nothing waits for it.
  uint64_t MicrosToTransmitterIdle();

  // Interrupt identification bits 0-3 as they stand: the highest enabled pending cause, or 01h.
  uint8_t Cause() const;

 private:
  struct Received {
    uint8_t byte;
    uint8_t errors;  // line status bits 1-4 that belong to this byte
  };
  bool FifoMode() const { return fifoOn_ && kind_ == UartKind::k16550A; }
  int RxCapacity() const { return FifoMode() ? kFifoSize : 1; }
  int TxCapacity() const { return FifoMode() ? kFifoSize : 1; }
  bool Loopback() const { return mcr_ & uart::kMcrLoop; }

  // The first register access connects the line.
  void Touch() {
    if (!touched_) FirstTouch();
  }
  void FirstTouch();
  uint8_t ReadLineStatus();
  uint8_t ReadReceived();
  void WriteTransmit(uint8_t byte);
  void WriteFifoControl(uint8_t value);
  void WriteModemControl(uint8_t value);
  void Receive(uint8_t byte, uint8_t errors);
  void Feed();
  void Transmit();
  void ClearReceiver();
  void ClearTransmitter();
  // The modem inputs (MSR bits 4-7): from the MCR in loopback, else from the line.
  uint8_t InputLines() const;
  void FollowInputs();
  // A byte from the line can enter the receiver now (not in loopback, RTS on, one at hand).
  bool MoreAtHand() const;
  // After every register access and idle call: the transmitter hands on what it can, and the
  // IRQ line is set from Cause() and OUT2 (a rising line is a request to the 8259). The modem
  // inputs are followed wherever they can change: writes, the idle call, the transmitter.
  void Sync();
  uint64_t CharacterMicros() const;
  bool ShifterBusy(uint64_t now) const;

  Interrupts& interrupts_;
  HostClock& clock_;
  Line& line_;
  const UartKind kind_;
  const uint16_t base_;
  const int irq_;
  const unsigned source_;
  const bool pace_;

  uint8_t ier_ = 0;
  uint8_t lcr_ = 0x03;  // 8 data bits, no parity, 1 stop bit
  uint8_t mcr_ = uart::kMcrDtr | uart::kMcrRts;
  uint8_t scratch_ = 0;
  uint8_t divisorLow_ = 1;
  uint8_t divisorHigh_ = 0;
  bool fifoOn_ = false;  // FCR bit 0 as written (a 16550 shows it, a 16550A also works it)
  int trigger_ = 1;
  std::array<Received, kFifoSize> rx_{};
  int rxHead_ = 0;
  int rxCount_ = 0;
  int rxErrored_ = 0;       // bytes in the FIFO that have errors of their own
  uint8_t lineErrors_ = 0;  // LSR bits 1-4 until LSR is read
  bool timeout_ = false;    // character time-out: set when the line has no more at hand
  std::array<uint8_t, kFifoSize> tx_{};
  int txHead_ = 0;
  int txCount_ = 0;           // bytes written to THR that the line has not taken yet
  bool thrInterrupt_ = false;  // THR empty, until IIR shows it or THR is written
  uint8_t msrInputs_ = 0;
  uint8_t msrChanges_ = 0;  // MSR bits 0-3
  bool touched_ = false;
  uint64_t shifterBusyUntil_ = 0;
  bool irqHigh_ = false;
};

// Inline: every register access ends by looking at it.
inline uint8_t Uart::Cause() const {
  using namespace uart;
  if ((ier_ & kIerLineStatus) && (lineErrors_ & (kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak)))
    return kIirLineStatus;
  if ((ier_ & kIerReceived) && rxCount_ > 0) {  // both need a byte: the trigger is 1 or more
    if (rxCount_ >= (FifoMode() ? trigger_ : 1)) return kIirReceived;
    if (FifoMode() && timeout_) return kIirTimeout;
  }
  if ((ier_ & kIerTransmit) && thrInterrupt_) return kIirTransmit;
  if ((ier_ & kIerModem) && (msrChanges_ & 0x0F)) return kIirModem;
  return kIirNone;
}

}  // namespace qv
