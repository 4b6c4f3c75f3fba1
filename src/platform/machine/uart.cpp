#include "platform/machine/uart.h"

#include <cctype>

namespace qv {
using namespace uart;

bool ParseUartKind(std::string_view text, UartKind& kind) {
  static constexpr struct {
    std::string_view name;
    UartKind kind;
  } kKinds[] = {{"16550A", UartKind::k16550A},
                {"16550", UartKind::k16550},
                {"16450", UartKind::k16450},
                {"8250", UartKind::k8250}};
  for (const auto& entry : kKinds) {
    if (entry.name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size(); ++i)
      same = same && std::toupper(static_cast<unsigned char>(text[i])) == entry.name[i];
    if (same) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

Uart::Uart(IrqLine irq, Line& line, UartKind kind, uint16_t base) : irq_(irq), line_(line), kind_(kind), base_(base) {}

void Uart::ConnectLine() {
  lineConnected_ = true;
  line_.Connect();
  // A real device's own speed; otherwise divisor 1 (115,200 bps).
  const uint16_t divisor = line_.HostDivisor();
  divisorLow_ = static_cast<uint8_t>(divisor & 0xFF);
  divisorHigh_ = static_cast<uint8_t>(divisor >> 8);
  FollowFraming();
  msrInputs_ = InputLines();  // the state found, not a change
  inputsSeen_ = line_.inputsVersion();
}

uint8_t Uart::Cause() const {
  const uint8_t causes = PendingCauses() & ier_;
  if (causes & kIerRlsi) return kIirRlsi;
  if (causes & kIerRdi) return rxCount_ >= ReceiveTrigger() ? kIirRdi : kIirRxTimeout;
  if (causes & kIerThri) return kIirThri;
  if (causes & kIerMsi) return kIirMsi;
  return kIirNoInt;
}

uint8_t Uart::ReadReceived() {
  if (rxCount_ == 0) return 0;
  uint8_t byte = rx_[rxHead_].byte;
  if (rx_[rxHead_].errors) --rxErrored_;
  rxHead_ = (rxHead_ + 1) & (kFifoSize - 1);
  --rxCount_;
  timeout_ = false;
  // In FIFO mode a byte's errors show in LSR when it reaches the head of the FIFO.
  if (FifoMode() && rxCount_ > 0) lineErrors_ |= rx_[rxHead_].errors;
  TakeFromLine();
  return byte;
}

uint8_t Uart::ReadModemStatus() {
  FollowInputs();
  uint8_t value = msrInputs_ | msrChanges_;
  msrChanges_ = 0;
  return value;
}

void Uart::WriteInterruptEnable(uint8_t value) {
  // Enabling THR empty while THR is empty raises it at once.
  if (!(ier_ & kIerThri) && (value & kIerThri) && txCount_ == 0) thrInterrupt_ = true;
  ier_ = value & kIerMask;
}

void Uart::LoopBack(uint8_t byte) {
  // The byte shifts straight into the receiver; the transmitter is empty again at once.
  Receive(byte, 0);
  timeout_ = FifoMode();
  thrInterrupt_ = true;
}

void Uart::WriteFifoControl(uint8_t value) {
  if (kind_ == UartKind::k16450 || kind_ == UartKind::k8250) return;
  bool on = value & kFcrEnable;
  if (on != fifoOn_) {
    fifoOn_ = on;
    ClearReceiver();
    ClearTransmitter();
  }
  if (on && kind_ == UartKind::k16550A) {
    if (value & kFcrClearRcvr) ClearReceiver();
    if (value & kFcrClearXmit) ClearTransmitter();
    static constexpr int kTriggers[] = {1, 4, 8, 14};
    trigger_ = kTriggers[(value & kFcrTriggerMask) >> kFcrTriggerShift];
  }
  TakeFromLine();
}

void Uart::WriteLineControl(uint8_t value) {
  bool breakOn = !(lcr_ & kLcrSbc) && (value & kLcrSbc);
  bool breakOff = (lcr_ & kLcrSbc) && !(value & kLcrSbc);
  lcr_ = value;
  FollowFraming();
  if (breakOn && Loopback()) {
    Receive(0x00, kLsrBi);  // the receiver sees the break as one 00h byte
    timeout_ = FifoMode();
  } else if ((breakOn || breakOff) && !Loopback()) {
    line_.SetBreak(breakOn);
  }
}

void Uart::WriteModemControl(uint8_t value) {
  mcr_ = value & kMcrMask;
  // In loopback the outputs stay off the line: a loopback probe must not hang up the call.
  if (!Loopback()) line_.SetOutputs(mcr_ & kMcrDtr, mcr_ & kMcrRts);
  TakeFromLine();
  LookAtInputs();  // loopback on or off changes where they come from
}

void Uart::Receive(uint8_t byte, uint8_t errors) {
  if (rxCount_ >= RxCapacity()) {
    lineErrors_ |= kLsrOe;
    // A full FIFO loses the new byte; a full holding register loses the old one.
    if (FifoMode()) return;
    rxErrored_ = errors ? 1 : 0;
    rx_[rxHead_] = Received{byte, errors};
    lineErrors_ |= errors;
    return;
  }
  if (!FifoMode() || rxCount_ == 0) lineErrors_ |= errors;
  rx_[(rxHead_ + rxCount_) & (kFifoSize - 1)] = Received{byte, errors};
  ++rxCount_;
  if (errors) ++rxErrored_;
}

bool Uart::MoreAtHand() const { return !Loopback() && (mcr_ & kMcrRts) && line_.ByteAtHand(); }

void Uart::TakeFromLine() {
  // Bytes wait in the line while RTS is off or the FIFO is full, as behind a remote that obeys
  // flow control; from the line nothing is ever overrun.
  bool moved = false;
  while (lineConnected_ && rxCount_ < RxCapacity() && MoreAtHand()) {
    Receive(line_.TakeByte(), 0);
    moved = true;
  }
  if (moved) timeout_ = FifoMode() && !MoreAtHand();
}

void Uart::FollowFraming() { line_.SetFraming(static_cast<uint16_t>(divisorHigh_ * 256 + divisorLow_), lcr_); }

void Uart::ClearReceiver() {
  rxCount_ = 0;
  rxErrored_ = 0;
  rxHead_ = 0;
  timeout_ = false;
}

void Uart::ClearTransmitter() {
  txCount_ = 0;
  txHead_ = 0;
  thrInterrupt_ = true;
}

uint8_t Uart::InputLines() const {
  if (Loopback()) {
    return ((mcr_ & kMcrRts) ? kMsrCts : 0) | ((mcr_ & kMcrDtr) ? kMsrDsr : 0) | ((mcr_ & kMcrOut1) ? kMsrRi : 0) |
           ((mcr_ & kMcrOut2) ? kMsrDcd : 0);
  }
  if (!lineConnected_) return 0;
  ModemInputs in = line_.Inputs();
  return (in.cts ? kMsrCts : 0) | (in.dsr ? kMsrDsr : 0) | (in.ri ? kMsrRi : 0) | (in.dcd ? kMsrDcd : 0);
}

void Uart::FollowInputs() {
  // Outside loopback the inputs are the line's: nothing to look at while it has not changed.
  if (Loopback() || line_.inputsVersion() != inputsSeen_) LookAtInputs();
}

void Uart::LookAtInputs() {
  inputsSeen_ = line_.inputsVersion();
  uint8_t now = InputLines();
  if (now == msrInputs_) return;
  uint8_t changed = now ^ msrInputs_;
  if (changed & kMsrCts) msrChanges_ |= kMsrDcts;
  if (changed & kMsrDsr) msrChanges_ |= kMsrDdsr;
  if ((msrInputs_ & kMsrRi) && !(now & kMsrRi)) msrChanges_ |= kMsrTeri;
  if (changed & kMsrDcd) msrChanges_ |= kMsrDdcd;
  msrInputs_ = now;
}

void Uart::TransmitWaiting() {
  Transmit();
  FollowInputs();  // the line may have filled up (CTS) or hung up
}

void Uart::AfterIdle() {
  if (!lineConnected_) return;
  Transmit();
  TakeFromLine();
  // Time has passed: bytes below the trigger with none behind them now show the time-out.
  if (rxCount_ > 0 && !MoreAtHand()) timeout_ = FifoMode();
  FollowInputs();
  if (txCount_ > 0) TransmitWaiting();
  UpdateIrq();
}

}  // namespace qv
