#include "platform/machine/io_bus.h"

#include <algorithm>

#include "platform/machine/uart.h"

namespace qv {

void IoBus::AddUart(Uart* uart) { uarts_.push_back(uart); }

void IoBus::RemoveUart(Uart* uart) {
  uarts_.erase(std::remove(uarts_.begin(), uarts_.end(), uart), uarts_.end());
  lastUart_ = nullptr;
}

Uart* IoBus::UartAt(uint16_t port) {
  for (Uart* uart : uarts_) {
    if (unsigned{port} - uart->base() >= 8u) continue;
    // Asked first from now on, unless the controllers sit in its range: they take the access.
    bool overControllers = false;
    for (uint16_t controller : {pic::kPrimaryCommand, pic::kPrimaryData, pic::kSecondaryCommand, pic::kSecondaryData})
      overControllers = overControllers || unsigned{controller} - uart->base() < 8u;
    if (!overControllers) lastUart_ = uart;
    return uart;
  }
  return nullptr;
}

inline Uart* IoBus::LastUartAt(uint16_t port) const {
  Uart* uart = lastUart_;
  return uart != nullptr && unsigned{port} - uart->base() < 8u ? uart : nullptr;
}

uint8_t IoBus::In(uint16_t port) {
  if (Uart* uart = LastUartAt(port)) [[likely]] {
    const uint8_t value = uart->Read(static_cast<uint8_t>(port - uart->base()));
    Boundary();
    return value;
  }
  return InElsewhere(port);
}

uint8_t IoBus::InElsewhere(uint16_t port) {
  uint8_t value = 0xFF;  // nothing drives the bus: it floats high
  if (InterruptControllers::IsPort(port)) {
    value = controllers_.Read(port);
  } else if (Uart* uart = UartAt(port)) {
    value = uart->Read(static_cast<uint8_t>(port - uart->base()));
  }
  Boundary();
  return value;
}

void IoBus::Out(uint16_t port, uint8_t value) {
  if (Uart* uart = LastUartAt(port)) [[likely]] {
    uart->Write(static_cast<uint8_t>(port - uart->base()), value);
    Boundary();
    return;
  }
  OutElsewhere(port, value);
}

void IoBus::OutElsewhere(uint16_t port, uint8_t value) {
  if (InterruptControllers::IsPort(port)) {
    controllers_.Write(port, value);
  } else if (Uart* uart = UartAt(port)) {
    uart->Write(static_cast<uint8_t>(port - uart->base()), value);
  }
  Boundary();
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
}

void IoBus::TakePending() {
  int irq = 0;
  uint8_t vector = 0;
  while (flag_ && controllers_.Acknowledge(irq, vector)) {
    // The handler runs with the flag clear; its return (IRET) sets it again.
    flag_ = false;
    InterruptHandler handler = vectors_[vector];
    if (handler == nullptr && irq == 9) {
      // The BIOS's IRQ 9 handler: the bus line a PC card calls IRQ 2 reaches its program at
      // interrupt 0Ah, whose handler ends the interrupt at the primary.
      controllers_.Write(pic::kSecondaryCommand, pic::kEoi);
      handler = vectors_[controllers_.PrimaryVector(pic::kCascadeIrq)];
    }
    if (handler) {
      handler();
    } else {
      DefaultHandler(irq);
    }
    flag_ = true;
  }
}

}  // namespace qv
