#include "platform/machine/interrupts.h"

#include <algorithm>
#include <bit>

#include "platform/machine/uart.h"

namespace qv {
namespace {
constexpr uint8_t kEndOfInterrupt = 0x20;

// The controllers answer at 20h, 21h, A0h and A1h.
bool IsControllerPort(uint16_t port) { return (port & 0xFF7E) == 0x20; }
}  // namespace

int Interrupts::Controller::Highest() const {
  // Line 0 has the highest priority: the first line that is waiting or in service decides, and
  // one in service holds off its own and every lower priority.
  uint8_t waiting = request & ~mask;
  uint8_t either = waiting | inService;
  if (either == 0) return -1;
  int line = std::countr_zero(either);
  return (inService >> line) & 1 ? -1 : line;
}

void Interrupts::Controller::Command(uint8_t value) {
  if (value & 0x10) {
    // ICW1 starts an initialisation: ICW2 (vector base), ICW3 unless single, ICW4 if asked.
    mask = 0;
    request = 0;
    inService = 0;
    readInService = false;
    expectIcw4 = value & 0x01;
    single = value & 0x02;
    initStep = 2;
  } else if ((value & 0x18) == 0x08) {
    if (value & 0x02) readInService = value & 0x01;  // OCW3: which register 20h/A0h reads
  } else {
    switch (value >> 5) {
      case 1:                                              // non-specific end of interrupt
      case 5:                                              // the same, rotating
        inService &= static_cast<uint8_t>(inService - 1);  // the highest priority one in service
        break;
      case 3:  // specific end of interrupt
      case 7: inService &= static_cast<uint8_t>(~(1 << (value & 7))); break;
      default: break;
    }
  }
}

void Interrupts::Controller::Data(uint8_t value) {
  switch (initStep) {
    case 2:
      vectorBase = value & 0xF8;
      initStep = !single ? 3 : expectIcw4 ? 4 : 0;
      break;
    case 3: initStep = expectIcw4 ? 4 : 0; break;
    case 4: initStep = 0; break;
    default: mask = value; break;
  }
}

Interrupts::Interrupts() {
  // As a DOS PC's BIOS leaves them: IRQ 8-15 at vectors 70h-77h, IRQ 0-7 at 08h-0Fh; the
  // timer, keyboard, cascade and diskette lines unmasked, the serial and parallel ones masked.
  master_.vectorBase = 0x08;
  master_.mask = 0xB8;
  slave_.vectorBase = 0x70;
  slave_.mask = 0x9D;
}

void Interrupts::AddUart(Uart* uart) { uarts_.push_back(uart); }

void Interrupts::RemoveUart(Uart* uart) {
  uarts_.erase(std::remove(uarts_.begin(), uarts_.end(), uart), uarts_.end());
  lastUart_ = nullptr;
}

Uart* Interrupts::UartAt(uint16_t port) {
  for (Uart* uart : uarts_) {
    if (unsigned{port} - uart->base() >= 8u) continue;
    // Asked first from now on, unless the controllers sit in its range: they answer before it.
    bool overControllers = false;
    for (uint16_t controller : {0x20, 0x21, 0xA0, 0xA1})
      overControllers = overControllers || unsigned{controller} - uart->base() < 8u;
    if (!overControllers) lastUart_ = uart;
    return uart;
  }
  return nullptr;
}

inline Uart* Interrupts::LastUartAt(uint16_t port) const {
  Uart* uart = lastUart_;
  return uart != nullptr && unsigned{port} - uart->base() < 8u ? uart : nullptr;
}

uint8_t Interrupts::In(uint16_t port) {
  if (Uart* uart = LastUartAt(port)) [[likely]] {
    const uint8_t value = uart->Read(static_cast<uint8_t>(port - uart->base()));
    Boundary();
    return value;
  }
  return InElsewhere(port);
}

uint8_t Interrupts::InElsewhere(uint16_t port) {
  uint8_t value = 0xFF;  // nothing answers: the bus floats high
  if (IsControllerPort(port)) {
    switch (port) {
      case 0x20: value = master_.readInService ? master_.inService : master_.request; break;
      case 0x21: value = master_.mask; break;
      case 0xA0: value = slave_.readInService ? slave_.inService : slave_.request; break;
      default: value = slave_.mask; break;
    }
  } else if (Uart* uart = UartAt(port)) {
    value = uart->Read(static_cast<uint8_t>(port - uart->base()));
  }
  Boundary();
  return value;
}

void Interrupts::Out(uint16_t port, uint8_t value) {
  if (Uart* uart = LastUartAt(port)) [[likely]] {
    uart->Write(static_cast<uint8_t>(port - uart->base()), value);
    Boundary();
    return;
  }
  OutElsewhere(port, value);
}

void Interrupts::OutElsewhere(uint16_t port, uint8_t value) {
  if (IsControllerPort(port)) {
    switch (port) {
      case 0x20: master_.Command(value); break;
      case 0x21: master_.Data(value); break;
      case 0xA0: slave_.Command(value); break;
      default: slave_.Data(value); break;
    }
    // Only the second controller's state feeds the cascade line; a UART on IRQ 8-15 keeps it
    // up to date itself (SetIrqLine).
    if (port & 0x80) UpdateCascade();
  } else if (Uart* uart = UartAt(port)) {
    uart->Write(static_cast<uint8_t>(port - uart->base()), value);
  }
  Boundary();
}

bool Interrupts::SaveAndDisableInterrupts() {
  Boundary();  // the boundary before the CLI
  bool was = flag_;
  flag_ = false;
  return was;
}

void Interrupts::RestoreInterrupts(bool enabled) {
  flag_ = enabled;
  Boundary();
}

void Interrupts::SetSlaveInput(int line, bool high) {
  slave_.SetInput(line, high);
  UpdateCascade();
}

void Interrupts::UpdateCascade() {
  master_.SetInput(kCascadeLine, (slave_.request & ~slave_.mask) && slave_.Highest() >= 0);
}

void Interrupts::DefaultHandler(int irq) {
  if (irq >= 8) {
    slave_.mask |= static_cast<uint8_t>(1 << (irq - 8));
    slave_.Command(kEndOfInterrupt);
  } else {
    master_.mask |= static_cast<uint8_t>(1 << irq);
  }
  master_.Command(kEndOfInterrupt);
  UpdateCascade();
}

void Interrupts::TakePending() {
  while (flag_ && (master_.request & ~master_.mask)) {
    int line = master_.Highest();
    if (line < 0) return;
    uint8_t bit = static_cast<uint8_t>(1 << line);
    master_.request &= static_cast<uint8_t>(~bit);
    master_.inService |= bit;
    int irq = line;
    uint8_t vector = static_cast<uint8_t>(master_.vectorBase + line);
    if (line == kCascadeLine) {
      int slaveLine = slave_.Highest();
      if (slaveLine < 0) {
        // The request went away before it was taken: nothing to run.
        master_.inService &= static_cast<uint8_t>(~bit);
        UpdateCascade();
        continue;
      }
      uint8_t slaveBit = static_cast<uint8_t>(1 << slaveLine);
      slave_.request &= static_cast<uint8_t>(~slaveBit);
      slave_.inService |= slaveBit;
      irq = 8 + slaveLine;
      vector = static_cast<uint8_t>(slave_.vectorBase + slaveLine);
      UpdateCascade();
    }
    // The handler runs with the flag clear; its return (IRET) sets it again.
    flag_ = false;
    InterruptHandler handler = vectors_[vector];
    if (handler == nullptr && irq == 9) {
      // The BIOS's IRQ 9 handler: the bus line a PC card calls IRQ 2 reaches its program at
      // interrupt 0Ah, whose handler ends the interrupt at the first controller.
      slave_.Command(kEndOfInterrupt);
      UpdateCascade();
      handler = vectors_[master_.vectorBase + kCascadeLine];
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
