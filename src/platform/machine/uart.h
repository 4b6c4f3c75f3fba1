// An 8250-family UART at eight I/O ports, register-exact after the 16550A datasheet, in the
// variants 16550A, 16550 (FIFOs that do not come on fully), 16450 (no FIFOs) and 8250 (no
// scratch register either), wired to a line. Its interrupt state is derived from its registers
// in one place (PendingCauses, kept in causes_ by Follow after every change of what it reads)
// and drives its IRQ line through OUT2.
#pragma once
#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>

#include "platform/machine/host_services.h"
#include "platform/machine/irq_line.h"
#include "platform/machine/line.h"
#include "platform/serial_hardware.h"

namespace qv {

// "16550A", "16550", "16450", "8250" (any case); false for anything else.
bool ParseUartKind(std::string_view text, UartKind& kind);

class Uart : public IdleDevice {
 public:
  static constexpr int kFifoSize = 16;

  // kind is one of the four UARTs (not UartKind::kNone). On a paced line, bytes leave at the
  // divisor's rate and the line control's framing instead of as fast as the line takes them.
  Uart(IrqLine irq, Line& line, UartKind kind, uint16_t base);

  uint16_t base() const { return base_; }
  UartKind kind() const { return kind_; }
  const IrqLine& irq() const { return irq_; }
  // LCR's DLAB: offsets 0 and 1 are the divisor latch.
  bool divisorLatch() const { return lcr_ & uart::kLcrDlab; }
  Line& line() { return line_; }

  // The registers, by offset 0-7.
  uint8_t Read(uint8_t offset) {
    ConnectOnFirstAccess();
    return ReadConnected(offset);
  }
  void Write(uint8_t offset, uint8_t value) {
    ConnectOnFirstAccess();
    WriteConnected(offset, value);
  }
  // The same, once an access has connected the line: the bus's way to a UART it has asked before.
  uint8_t ReadConnected(uint8_t offset);
  void WriteConnected(uint8_t offset, uint8_t value);

  // The idle call: hand held bytes to the line, take in what it read, follow its modem lines.
  void BeforeIdle() override {}
  void AfterIdle() override;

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

  // The pending interrupt causes, enabled or not, as their IER bits, from the registers.
  uint8_t PendingCauses() const;
  // IIR bits 0-3: the highest enabled pending cause, or kIirNoInt.
  uint8_t Cause() const;
  // What an access changed of what the causes are made of, and after it the causes as that needs
  // them and the IRQ line: THR empty alone (a byte written, the cause shown in IIR or enabled
  // again) is its own bit of them; after any other change they are derived afresh.
  enum class Changed : uint8_t { kNothing, kThrEmpty, kAnything };
  [[gnu::always_inline]] void Follow(Changed changed) {
    if (changed == Changed::kAnything) {
      causes_ = PendingCauses();
    } else if (changed == Changed::kThrEmpty) {
      causes_ = static_cast<uint8_t>((causes_ & ~uart::kIerThri) | (thrInterrupt_ ? uart::kIerThri : 0));
    }
    UpdateIrq();
  }

  // The first register access connects the line.
  void ConnectOnFirstAccess() {
    if (!lineConnected_) ConnectLine();
  }
  [[gnu::cold]] void ConnectLine();
  // IIR bits 6-7.
  uint8_t FifoBits() const {
    if (!fifoOn_) return 0;
    return kind_ == UartKind::k16550A ? uart::kIirFifoEnabled : kind_ == UartKind::k16550 ? uart::kIirFifo16550 : 0;
  }
  uint8_t ReadLineStatus();
  uint8_t ReadReceived();
  [[gnu::cold]] uint8_t ReadModemStatus();
  // True when the write raised THR empty as a cause.
  bool WriteInterruptEnable(uint8_t value);
  void WriteTransmit(uint8_t byte);
  [[gnu::cold]] void LoopBack(uint8_t byte);
  [[gnu::cold]] void WriteFifoControl(uint8_t value);
  [[gnu::cold]] void WriteLineControl(uint8_t value);
  [[gnu::cold]] void WriteModemControl(uint8_t value);
  void Receive(uint8_t byte, uint8_t errors);
  // Moves the bytes the line has at hand into the receiver, as far as RTS and its room allow.
  void TakeFromLine();
  void Transmit();
  // The divisor or the line control changed: the line's pace follows.
  [[gnu::cold]] void FollowFraming();
  void ClearReceiver();
  void ClearTransmitter();
  // The modem inputs (MSR bits 4-7): from the MCR in loopback, else from the line.
  uint8_t InputLines() const;
  // The modem inputs are followed wherever they can change: the writes that can move them
  // (THR, MCR), the idle call, the transmitter. True when they were looked at (their change bits
  // may have moved).
  bool FollowInputs();
  [[gnu::cold]] void LookAtInputs();
  // A byte from the line can enter the receiver now (not in loopback, RTS on, one at hand).
  bool MoreAtHand() const;
  // Bytes that wait in the transmitter go on where the line takes them: the line may have
  // room again at any register access.
  [[gnu::cold]] void TransmitWaiting();
  // The IRQ line from the enabled causes (as derived) and OUT2: after every register access that
  // changes them, IER or MCR, and after the idle call.
  void UpdateIrq();

  IrqLine irq_;
  Line& line_;
  const UartKind kind_;
  const uint16_t base_;

  uint8_t ier_ = 0;
  uint8_t lcr_ = uart::kLcrWls8;  // 8 data bits, no parity, 1 stop bit
  uint8_t mcr_ = uart::kMcrDtr | uart::kMcrRts;
  uint8_t scratch_ = 0;
  uint8_t divisorLow_ = 1;
  uint8_t divisorHigh_ = 0;
  bool fifoOn_ = false;  // FCR bit 0 as written (a 16550 shows it, a 16550A also works it)
  int trigger_ = 1;
  std::array<Received, kFifoSize> rx_{};
  int rxHead_ = 0;
  int rxCount_ = 0;
  int rxErrored_ = 0;       // bytes in the FIFO that have errors of their own (for LSR_FIFOE)
  uint8_t lineErrors_ = 0;  // LSR bits 1-4 until LSR is read
  // The character time-out: below the trigger level, received data is an interrupt cause only
  // once the line has no further byte at hand, which the FIFO's count alone does not show.
  bool timeout_ = false;
  std::array<uint8_t, kFifoSize> tx_{};
  int txHead_ = 0;
  int txCount_ = 0;  // bytes written to THR that the line has not taken yet
  // THR empty as an interrupt cause. LSR_THRE does not show it: the cause goes away when IIR
  // shows it while THR stays empty, and comes back when IER_THRI is enabled again.
  bool thrInterrupt_ = false;
  uint8_t msrInputs_ = 0;
  uint8_t msrChanges_ = 0;      // MSR bits 0-3
  uint8_t causes_ = 0;          // PendingCauses() as of the last change
  bool lineConnected_ = false;  // by the first register access
  uint32_t inputsSeen_ = 0;     // the line's inputsVersion() when the inputs were last followed
};

// In the header so that the bus compiles them into its port dispatch: every register access
// goes through Read or Write and UpdateIrq, every byte sent through WriteTransmit and Transmit,
// and a driver reads LSR for every byte it moves: a call for any of them shows in the cost of
// every byte on the line.
[[gnu::always_inline]] inline uint8_t Uart::PendingCauses() const {
  using namespace uart;
  uint8_t causes = thrInterrupt_ ? kIerThri : 0;
  // A UART that is only sending has no other cause: one test rules the other three out.
  if ((rxCount_ | lineErrors_ | msrChanges_) != 0) [[unlikely]] {
    // Received data needs a byte: the trigger is 1 or more, and a time-out only counts with one.
    const bool received = rxCount_ > 0 && (rxCount_ >= ReceiveTrigger() || (FifoMode() && timeout_));
    causes |= ((lineErrors_ & kLsrErrors) ? kIerRlsi : 0) | (received ? kIerRdi : 0) |
              ((msrChanges_ & kMsrDeltas) ? kIerMsi : 0);
  }
  return causes;
}

[[gnu::always_inline]] inline uint8_t Uart::ReadConnected(uint8_t offset) {
  using namespace uart;
  assert(lineConnected_ && causes_ == PendingCauses());
  // Most reads change nothing: then the causes and the IRQ line stay as the last access left
  // them, unless bytes wait for the transmitter, which may move on at any access.
  Changed changes = Changed::kNothing;
  uint8_t value;
  switch (offset & 7) {  // 0-7: no range test
    case kRbr:
      if (divisorLatch()) {
        value = divisorLow_;
      } else {
        value = ReadReceived();
        changes = Changed::kAnything;
      }
      break;
    case kIer: value = divisorLatch() ? divisorHigh_ : ier_; break;
    case kIir: {
      const uint8_t cause = Cause();
      if (cause == kIirThri) {
        thrInterrupt_ = false;  // only when it is the cause shown
        changes = Changed::kThrEmpty;
      }
      value = cause | FifoBits();
      break;
    }
    case kLcr: value = lcr_; break;
    case kMcr: value = mcr_; break;
    case kLsr:
      if (lineErrors_ != 0) changes = Changed::kAnything;
      value = ReadLineStatus();
      break;
    case kMsr:
      changes = Changed::kAnything;
      value = ReadModemStatus();
      break;
    case kScr: value = kind_ == UartKind::k8250 ? 0xFF : scratch_; break;  // none: the bus floats high
    default: value = 0xFF; break;
  }
  if (txCount_ > 0) {
    TransmitWaiting();
    changes = Changed::kAnything;
  }
  if (changes != Changed::kNothing) Follow(changes);
  return value;
}

[[gnu::always_inline]] inline void Uart::WriteConnected(uint8_t offset, uint8_t value) {
  using namespace uart;
  assert(lineConnected_ && causes_ == PendingCauses());
  // What the write changed of what the causes are derived from; IER and MCR change the line
  // alone (UpdateIrq) unless they change a cause too.
  Changed causes = Changed::kNothing;
  switch (offset & 7) {
    case kThr:
      if (divisorLatch()) {
        divisorLow_ = value;
        FollowFraming();
      } else {
        WriteTransmit(value);
        // The byte may fill the line (CTS drops); in loopback it is received.
        causes = FollowInputs() || Loopback() ? Changed::kAnything : Changed::kThrEmpty;
      }
      break;
    case kIer:
      if (divisorLatch()) {
        divisorHigh_ = value;
        FollowFraming();
      } else if (WriteInterruptEnable(value)) {
        causes = Changed::kThrEmpty;
      }
      break;
    case kFcr:
      WriteFifoControl(value);
      causes = Changed::kAnything;
      break;
    case kLcr:
      WriteLineControl(value);
      causes = Changed::kAnything;
      break;
    case kMcr:
      WriteModemControl(value);
      causes = Changed::kAnything;
      break;
    case kScr:
      if (kind_ != UartKind::k8250) scratch_ = value;
      break;
    default:  // LSR and MSR: factory test registers
      break;
  }
  if (txCount_ > 0) {
    TransmitWaiting();
    causes = Changed::kAnything;
  }
  Follow(causes);
}

inline uint8_t Uart::ReadLineStatus() {
  using namespace uart;
  const bool errored = FifoMode() && rxErrored_ > 0;
  const bool thrEmpty = txCount_ == 0;
  const bool idle = thrEmpty && !line_.WireBusy();
  const uint8_t value = (rxCount_ > 0 ? kLsrDr : 0) | lineErrors_ | (thrEmpty ? kLsrThre : 0) | (idle ? kLsrTemt : 0) |
                        (errored ? kLsrFifoe : 0);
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
    if (!line_.PaceRoom()) break;
    line_.Send(tx_[txHead_]);
    txHead_ = (txHead_ + 1) & (kFifoSize - 1);
    --txCount_;
  }
  if (txCount_ == 0) thrInterrupt_ = true;
}

[[gnu::always_inline]] inline void Uart::UpdateIrq() {
  using namespace uart;
  irq_.Set((mcr_ & kMcrOut2) && (causes_ & ier_));
}

}  // namespace qv
