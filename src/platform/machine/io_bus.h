// The software PC's I/O bus and the processor's side of its interrupts: port reads and writes go
// to the interrupt controllers and the UARTs, and every one of them is an instruction boundary
// where a pending interrupt is taken, as are the restores of the interrupt flag. It keeps the
// interrupt flag and the vector table, whose handlers run to completion with the flag clear.
// The controllers are its own: every boundary looks at the primary's request.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/interrupt_controllers.h"
#include "platform/serial.h"

namespace qv {

class MachineTrace;
class Uart;

class IoBus : public Serial {
 public:
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool SaveAndDisableInterrupts() override;
  void RestoreInterrupts(bool enabled) override;
  InterruptHandler GetVector(uint8_t vector) override { return vectors_[vector]; }
  void SetVector(uint8_t vector, InterruptHandler handler) override { vectors_[vector] = handler; }

  InterruptControllers& controllers() { return controllers_; }

  // A UART is at its eight ports from now on, or no longer.
  void AddUart(Uart* uart);
  void RemoveUart(Uart* uart);

  // An instruction boundary: while the interrupt flag is set, the highest pending request that
  // is not masked and not held off by one in service runs its handler to completion. Most
  // boundaries have nothing to take, so that test is made here and the work is out of line
  // (every byte a UART sends takes an interrupt, so it is not cold).
  void Boundary() {
    if (flag_ && controllers_.Requesting()) TakePending();
  }

  bool interruptFlag() const { return flag_; }

  // From now on every port access, interrupt and UART IRQ line change goes into trace. A traced
  // bus remembers no UART, so every access takes the long way, where the trace is written.
  void SetTrace(MachineTrace* trace) {
    trace_ = trace;
    Remember(nullptr);
  }
  // The UARTs' IRQ lines that changed since they were last traced, into the trace.
  void TraceIrqLines();

 private:
  // The UART asked last is asked first: a driver makes runs of accesses to one. Its base is kept
  // here, so that a port is matched to it by one subtraction; without one it is kNoBase, which
  // no port matches.
  static constexpr uint32_t kNoBase = 0x10000;
  void Remember(Uart* uart);
  // The other accesses, and every access of a traced bus. Never compiled into a caller (a
  // driver's interrupt handler compiles in all it calls): the trace's formatting would bring its
  // stack frame into every interrupt.
  [[gnu::cold, gnu::noinline]] uint8_t InElsewhere(uint16_t port);
  [[gnu::cold, gnu::noinline]] void OutElsewhere(uint16_t port, uint8_t value);
  [[gnu::noinline]] void TakePending();
  // The interrupt taken when it is not a handler's of the program's on an untraced bus: traced,
  // or the BIOS's own (IRQ 2's, the default one).
  [[gnu::cold, gnu::noinline]] void RunOtherwise(int irq, uint8_t vector, InterruptHandler handler);
  // The BIOS's handler for an IRQ nobody took over: masks it and ends it.
  void DefaultHandler(int irq);
  Uart* UartAt(uint16_t port);

  InterruptControllers controllers_;
  std::array<InterruptHandler, 256> vectors_{};
  std::vector<Uart*> uarts_;
  Uart* lastUart_ = nullptr;
  uint32_t lastBase_ = kNoBase;
  bool flag_ = true;
  MachineTrace* trace_ = nullptr;
  std::vector<bool> tracedIrq_;  // by uarts_ index: the IRQ line as last traced
};

}  // namespace qv
