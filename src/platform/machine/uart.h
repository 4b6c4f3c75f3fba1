// An 8250-family UART at eight I/O ports, register-exact after the 16550A datasheet, in the
// variants 16550A, 16550 (FIFOs that do not come on fully), 16450 (no FIFOs) and 8250 (no
// scratch register either), wired to a line. Its interrupt state is derived from its registers
// in one place (Cause) and drives its IRQ line through OUT2.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/machine/host_services.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/line.h"

namespace qv {

enum class UartKind { k16550A, k16550, k16450, k8250 };

// "16550A", "16550", "16450", "8250" (any case); false for anything else.
bool ParseUartKind(std::string_view text, UartKind& kind);

// Register offsets and bits.
namespace uart {
constexpr uint8_t kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7;
constexpr uint8_t kIerReceived = 0x01, kIerTransmit = 0x02, kIerLineStatus = 0x04, kIerModem = 0x08;
constexpr uint8_t kIirNone = 0x01, kIirLineStatus = 0x06, kIirReceived = 0x04, kIirTimeout = 0x0C, kIirTransmit = 0x02,
                  kIirModem = 0x00;
constexpr uint8_t kLcrBreak = 0x40, kLcrDivisor = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kLsrReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04, kLsrFraming = 0x08, kLsrBreak = 0x10,
                  kLsrThrEmpty = 0x20, kLsrIdle = 0x40, kLsrFifoError = 0x80;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
}  // namespace uart

class Uart : public IdleDevice {
 public:
  static constexpr int kFifoSize = 16;

  // source tells this UART apart from others on the same IRQ line. With pace, bytes leave at
  // the divisor's rate instead of as fast as the line takes them.
  Uart(Interrupts& interrupts, HostClock& clock, Line& line, UartKind kind, uint16_t base, int irq, unsigned source,
       bool pace);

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
  // The causes that stand, enabled or not, as their interrupt enable bits.
  uint8_t PendingCauses() const;

 private:
  struct Received {
    uint8_t byte;
    uint8_t errors;  // line status bits 1-4 that belong to this byte
  };
  bool FifoMode() const { return fifoOn_ && kind_ == UartKind::k16550A; }
  int RxCapacity() const { return FifoMode() ? kFifoSize : 1; }
  int ReceiveTrigger() const { return FifoMode() ? trigger_ : 1; }
  int TxCapacity() const { return FifoMode() ? kFifoSize : 1; }
  bool Loopback() const { return mcr_ & uart::kMcrLoop; }

  // The first register access connects the line.
  void Touch() {
    if (!touched_) FirstTouch();
  }
  [[gnu::cold]] void FirstTouch();
  uint8_t ReadLineStatus();
  uint8_t ReadReceived();
  [[gnu::cold]] uint8_t ReadModemStatus();
  void WriteInterruptEnable(uint8_t value);
  void WriteTransmit(uint8_t byte);
  [[gnu::cold]] void LoopBack(uint8_t byte);
  [[gnu::cold]] void WriteFifoControl(uint8_t value);
  [[gnu::cold]] void WriteLineControl(uint8_t value);
  [[gnu::cold]] void WriteModemControl(uint8_t value);
  void Receive(uint8_t byte, uint8_t errors);
  void Feed();
  void Transmit();
  // A paced transmitter: true when the shifter is free and now takes the next byte.
  [[gnu::cold]] bool StartShifting();
  void ClearReceiver();
  void ClearTransmitter();
  // The modem inputs (MSR bits 4-7): from the MCR in loopback, else from the line.
  uint8_t InputLines() const;
  void FollowInputs();
  [[gnu::cold]] void LookAtInputs();
  // A byte from the line can enter the receiver now (not in loopback, RTS on, one at hand).
  bool MoreAtHand() const;
  // After every register access that changes something, and the idle call: the transmitter hands
  // on what it can, and the IRQ line is set from the enabled pending causes and OUT2 (a rising
  // line is a request to the 8259). The modem inputs are followed wherever they can change:
  // writes, the idle call, the transmitter.
  void Sync();
  // Bytes that wait in the transmitter go on where the line takes them.
  [[gnu::cold]] void TransmitWaiting();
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
  int txCount_ = 0;            // bytes written to THR that the line has not taken yet
  bool thrInterrupt_ = false;  // THR empty, until IIR shows it or THR is written
  uint8_t msrInputs_ = 0;
  uint8_t msrChanges_ = 0;  // MSR bits 0-3
  bool touched_ = false;
  uint32_t inputsSeen_ = 0;  // the line's inputsVersion() when the inputs were last followed
  uint64_t shifterBusyUntil_ = 0;
  bool irqHigh_ = false;
};

// Inline: every register access that changes something ends by looking at them.
[[gnu::always_inline]] inline uint8_t Uart::PendingCauses() const {
  using namespace uart;
  uint8_t causes = thrInterrupt_ ? kIerTransmit : 0;
  // While a UART only sends, nothing else stands: one test for the other three.
  if ((rxCount_ | lineErrors_ | msrChanges_) != 0) [[unlikely]] {
    // Received data needs a byte: the trigger is 1 or more, and a time-out only counts with one.
    const bool received = rxCount_ > 0 && (rxCount_ >= ReceiveTrigger() || (FifoMode() && timeout_));
    causes |= ((lineErrors_ & (kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak)) ? kIerLineStatus : 0) |
              (received ? kIerReceived : 0) | ((msrChanges_ & 0x0F) ? kIerModem : 0);
  }
  return causes;
}

inline uint8_t Uart::Cause() const {
  using namespace uart;
  const uint8_t causes = PendingCauses() & ier_;
  if (causes & kIerLineStatus) return kIirLineStatus;
  if (causes & kIerReceived) return rxCount_ >= ReceiveTrigger() ? kIirReceived : kIirTimeout;
  if (causes & kIerTransmit) return kIirTransmit;
  if (causes & kIerModem) return kIirModem;
  return kIirNone;
}

// The register path is inline: a driver makes several accesses for every byte it moves, and most
// of them only look at a register.
[[gnu::always_inline]] inline uint8_t Uart::Read(uint8_t offset) {
  using namespace uart;
  Touch();
  const bool divisor = lcr_ & kLcrDivisor;
  // Most reads change nothing: then the IRQ line stays as the last access left it, unless bytes
  // wait for the transmitter, which may move on at any access.
  bool changes = false;
  uint8_t value;
  switch (offset) {
    case kData:
      changes = !divisor;
      value = divisor ? divisorLow_ : ReadReceived();
      break;
    case kIer: value = divisor ? divisorHigh_ : ier_; break;
    case kIir: {
      const uint8_t cause = Cause();
      if (cause == kIirTransmit) {
        thrInterrupt_ = false;  // only when it is the cause shown
        changes = true;
      }
      const uint8_t fifoBits = !fifoOn_                         ? 0
                               : kind_ == qv::UartKind::k16550A ? 0xC0
                               : kind_ == qv::UartKind::k16550  ? 0x80
                                                                : 0;
      value = cause | fifoBits;
      break;
    }
    case kLcr: value = lcr_; break;
    case kMcr: value = mcr_; break;
    case kLsr:
      changes = lineErrors_ != 0;
      value = ReadLineStatus();
      break;
    case kMsr:
      changes = true;
      value = ReadModemStatus();
      break;
    case kScratch: value = kind_ == qv::UartKind::k8250 ? 0xFF : scratch_; break;
    default: value = 0xFF; break;
  }
  if (changes || txCount_ > 0) Sync();
  return value;
}

[[gnu::always_inline]] inline void Uart::Write(uint8_t offset, uint8_t value) {
  using namespace uart;
  Touch();
  const bool divisor = lcr_ & kLcrDivisor;
  switch (offset) {
    case kData:
      if (divisor) {
        divisorLow_ = value;
      } else {
        WriteTransmit(value);
      }
      break;
    case kIer:
      if (divisor) {
        divisorHigh_ = value;
      } else {
        WriteInterruptEnable(value);
      }
      break;
    case kFcr: WriteFifoControl(value); break;
    case kLcr: WriteLineControl(value); break;
    case kMcr: WriteModemControl(value); break;
    case kScratch:
      if (kind_ != qv::UartKind::k8250) scratch_ = value;
      break;
    default:  // LSR and MSR: factory test registers
      break;
  }
  FollowInputs();  // a write to THR may fill the line
  Sync();
}

inline void Uart::WriteInterruptEnable(uint8_t value) {
  using namespace uart;
  // Enabling THR empty while THR is empty raises it at once.
  if (!(ier_ & kIerTransmit) && (value & kIerTransmit) && txCount_ == 0) thrInterrupt_ = true;
  ier_ = value & 0x0F;
}

inline uint8_t Uart::ReadLineStatus() {
  using namespace uart;
  const bool errored = FifoMode() && rxErrored_ > 0;
  const bool thrEmpty = txCount_ == 0;
  const bool idle = thrEmpty && !(pace_ && ShifterBusy(clock_.MicrosSinceMidnight()));
  const uint8_t value = (rxCount_ > 0 ? kLsrReady : 0) | lineErrors_ | (thrEmpty ? kLsrThrEmpty : 0) |
                        (idle ? kLsrIdle : 0) | (errored ? kLsrFifoError : 0);
  lineErrors_ = 0;  // every error bit, all at once
  return value;
}

[[gnu::always_inline]] inline void Uart::WriteTransmit(uint8_t byte) {
  thrInterrupt_ = false;
  if (Loopback()) return LoopBack(byte);
  if (txCount_ < TxCapacity()) {
    tx_[(txHead_ + txCount_) & (kFifoSize - 1)] = byte;
    ++txCount_;
  } else if (!FifoMode()) {
    tx_[txHead_] = byte;  // a full holding register is overwritten; a full FIFO drops it
  }
  Transmit();
}

[[gnu::always_inline]] inline void Uart::Transmit() {
  if (txCount_ == 0) return;
  while (txCount_ > 0 && line_.CanSend()) {
    if (pace_ && !StartShifting()) break;
    line_.Send(tx_[txHead_]);
    txHead_ = (txHead_ + 1) & (kFifoSize - 1);
    --txCount_;
  }
  if (txCount_ == 0) thrInterrupt_ = true;
}

inline void Uart::FollowInputs() {
  // Outside loopback the inputs are the line's: nothing to look at while it has not changed.
  if (Loopback() || line_.inputsVersion() != inputsSeen_) LookAtInputs();
}

[[gnu::always_inline]] inline void Uart::Sync() {
  using namespace uart;
  if (txCount_ > 0) TransmitWaiting();
  const bool high = (mcr_ & kMcrOut2) && (PendingCauses() & ier_);
  if (high != irqHigh_) {
    irqHigh_ = high;
    interrupts_.SetIrqLine(irq_, source_, high);
  }
}

}  // namespace qv
