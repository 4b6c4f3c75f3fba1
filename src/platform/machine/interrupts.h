// The PC's interrupt hardware: two 8259 controllers (20h/21h, A0h/A1h, the second cascaded on
// IRQ 2 of the first), the CPU's interrupt flag and the interrupt vector table. It is also the
// I/O bus: port reads and writes go to the controllers and the UARTs, and every one of them is an
// instruction boundary where a pending interrupt is taken.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/serial.h"

namespace qv {

class Uart;

class Interrupts : public Serial {
 public:
  Interrupts();

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool SaveAndDisableInterrupts() override;
  void RestoreInterrupts(bool enabled) override;
  InterruptHandler GetVector(uint8_t vector) override { return vectors_[vector]; }
  void SetVector(uint8_t vector, InterruptHandler handler) override { vectors_[vector] = handler; }

  // A UART answers at its eight ports from now on, or no longer.
  void AddUart(Uart* uart);
  void RemoveUart(Uart* uart);

  // A device's request line to IRQ irq (0-15). Devices sharing a line are told apart by
  // source (0-31); the line is high while any of them holds it high. A rising line latches a
  // request.
  void SetIrqLine(int irq, unsigned source, bool high);

  // An instruction boundary: while the interrupt flag is set, the highest pending request that
  // is not masked and not held off by one in service runs its handler to completion. Most
  // boundaries have nothing to take, so that test is made here and the work is out of line.
  void Boundary() {
    if (flag_ && (master_.request & ~master_.mask)) TakePending();
  }

  bool interruptFlag() const { return flag_; }

 private:
  struct Controller {
    uint8_t mask = 0xFF;
    uint8_t request = 0;
    uint8_t inService = 0;
    uint8_t inputs = 0;  // the input lines' levels
    uint8_t vectorBase = 0;
    bool readInService = false;  // OCW3 chose the in-service register for reads of 20h/A0h
    int initStep = 0;            // words of an initialisation sequence still expected
    bool expectIcw4 = false;
    bool single = false;
    // The input line that would be taken now, or -1.
    int Highest() const;
    void SetInput(int line, bool high) {
      const uint8_t bit = static_cast<uint8_t>(1 << line);
      if (high && !(inputs & bit)) request |= bit;  // edge triggered: only a rising line latches
      inputs = high ? inputs | bit : inputs & ~bit;
    }
    void Command(uint8_t value);
    void Data(uint8_t value);
  };
  // On an AT, IRQ 2 of the first controller carries the second one.
  static constexpr int kCascadeLine = 2;

  // The UART asked last, when port is one of its own: a driver makes runs of accesses to one.
  Uart* LastUartAt(uint16_t port) const;
  [[gnu::cold]] uint8_t InElsewhere(uint16_t port);
  [[gnu::cold]] void OutElsewhere(uint16_t port, uint8_t value);
  [[gnu::cold]] void SetSlaveInput(int line, bool high);
  [[gnu::cold]] void TakePending();
  void UpdateCascade();
  // The BIOS's handler for an IRQ nobody took over: masks it and ends it.
  void DefaultHandler(int irq);
  Uart* UartAt(uint16_t port);

  Controller master_;
  Controller slave_;
  std::array<uint32_t, 16> sources_{};
  std::array<InterruptHandler, 256> vectors_{};
  std::vector<Uart*> uarts_;
  Uart* lastUart_ = nullptr;
  bool flag_ = true;
};

// Inline: a UART's line changes twice for every byte it sends under interrupt.
inline void Interrupts::SetIrqLine(int irq, unsigned source, bool high) {
  if (irq == kCascadeLine) irq = 9;  // on an AT, IRQ 2 of the bus is wired to IRQ 9
  if (irq < 0 || irq > 15 || source > 31) return;
  const uint32_t bit = 1u << source;
  sources_[irq] = high ? sources_[irq] | bit : sources_[irq] & ~bit;
  const bool level = sources_[irq] != 0;
  if (irq < 8) {
    master_.SetInput(irq, level);
  } else {
    SetSlaveInput(irq - 8, level);
  }
}

}  // namespace qv
