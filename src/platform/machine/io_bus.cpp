#include "platform/machine/io_bus.h"

#include <algorithm>

#include "platform/machine/machine_trace.h"
#include "platform/machine/uart.h"

namespace qv {

void IoBus::AddUart(Uart* uart) { uarts_.push_back(uart); }

void IoBus::RemoveUart(Uart* uart) {
  uarts_.erase(std::remove(uarts_.begin(), uarts_.end(), uart), uarts_.end());
  Remember(nullptr);
  tracedIrq_.clear();  // traced afresh: a line still high shows once more
}

Uart* IoBus::UartAt(uint16_t port) {
  for (Uart* uart : uarts_) {
    if (unsigned{port} - uart->base() >= 8u) continue;
    // Asked first from now on, unless the controllers sit in its range: they take the access.
    bool overControllers = false;
    for (uint16_t controller : {pic::kPrimaryCommand, pic::kPrimaryData, pic::kSecondaryCommand, pic::kSecondaryData})
      overControllers = overControllers || unsigned{controller} - uart->base() < 8u;
    if (!overControllers && trace_ == nullptr) Remember(uart);
    return uart;
  }
  return nullptr;
}

void IoBus::Remember(Uart* uart) {
  lastUart_ = uart;
  lastBase_ = uart != nullptr ? uart->base() : kNoBase;
}

uint8_t IoBus::In(uint16_t port) {
  const uint32_t offset = port - lastBase_;
  if (offset < 8) [[likely]] {
    const uint8_t value = lastUart_->ReadConnected(static_cast<uint8_t>(offset));
    Boundary();
    return value;
  }
  return InElsewhere(port);
}

uint8_t IoBus::InElsewhere(uint16_t port) {
  uint8_t value = 0xFF;  // nothing drives the bus: it floats high
  if (InterruptControllers::IsPort(port)) {
    value = controllers_.Read(port);
    if (trace_ != nullptr) trace_->ControllerAccess(port, false, value);
  } else if (Uart* uart = UartAt(port)) {
    const auto offset = static_cast<uint8_t>(port - uart->base());
    value = uart->Read(offset);
    if (trace_ != nullptr) {
      trace_->UartAccess(uart->base(), offset, uart->divisorLatch(), false, value);
      TraceIrqLines();
    }
  }
  Boundary();
  return value;
}

void IoBus::Out(uint16_t port, uint8_t value) {
  const uint32_t offset = port - lastBase_;
  if (offset < 8) [[likely]] {
    lastUart_->WriteConnected(static_cast<uint8_t>(offset), value);
    Boundary();
    return;
  }
  // The end of every interrupt goes to the controllers here (a traced bus traces it there).
  if (InterruptControllers::IsPort(port) && trace_ == nullptr) {
    controllers_.Write(port, value);
    Boundary();
    return;
  }
  OutElsewhere(port, value);
}

void IoBus::OutElsewhere(uint16_t port, uint8_t value) {
  if (InterruptControllers::IsPort(port)) {
    if (trace_ != nullptr) trace_->ControllerAccess(port, true, value);
    controllers_.Write(port, value);
  } else if (Uart* uart = UartAt(port)) {
    const auto offset = static_cast<uint8_t>(port - uart->base());
    if (trace_ != nullptr) trace_->UartAccess(uart->base(), offset, uart->divisorLatch(), true, value);
    uart->Write(offset, value);
    if (trace_ != nullptr) TraceIrqLines();
  }
  Boundary();
}

void IoBus::TraceIrqLines() {
  tracedIrq_.resize(uarts_.size());
  for (size_t i = 0; i < uarts_.size(); ++i) {
    const IrqLine& irq = uarts_[i]->irq();
    if (irq.high() == tracedIrq_[i]) continue;
    tracedIrq_[i] = irq.high();
    trace_->IrqLine(uarts_[i]->base(), irq.irq(), irq.high());
  }
}

bool IoBus::SaveAndDisableInterrupts() {
  Boundary();  // the boundary before the CLI
  bool was = flag_;
  flag_ = false;
  return was;
}

void IoBus::RestoreInterrupts(bool enabled) {
  flag_ = enabled;
  Boundary();
}

void IoBus::DefaultHandler(int irq) {
  controllers_.MaskIrq(irq);
  controllers_.EndOfInterrupt(irq);
  if (trace_ != nullptr) trace_->BiosEndOfInterrupt(irq);
}

void IoBus::TakePending() {
  int irq = 0;
  uint8_t vector = 0;
  while (flag_ && controllers_.Acknowledge(irq, vector)) {
    // The handler runs with the flag clear; its return (IRET) sets it again.
    flag_ = false;
    const InterruptHandler handler = vectors_[vector];
    if (handler != nullptr && trace_ == nullptr) [[likely]] {
      handler();
    } else {
      RunOtherwise(irq, vector, handler);
    }
    flag_ = true;
  }
}

void IoBus::RunOtherwise(int irq, uint8_t vector, InterruptHandler handler) {
  // The BIOS's IRQ 9 handler: the bus line a PC card calls IRQ 2 reaches its program at
  // interrupt 0Ah, whose handler ends the interrupt at the primary.
  const bool irq2 = handler == nullptr && irq == 9;
  if (irq2) handler = vectors_[controllers_.PrimaryVector(pic::kCascadeIrq)];
  if (trace_ != nullptr) trace_->Interrupt(irq, vector, handler != nullptr);
  if (irq2) {
    controllers_.Write(pic::kSecondaryCommand, pic::kEoi);
    if (trace_ != nullptr) trace_->BiosEndOfInterrupt(irq);
  }
  if (handler) {
    handler();
  } else {
    DefaultHandler(irq);
  }
  if (trace_ != nullptr) trace_->Return(vector);
}

}  // namespace qv
