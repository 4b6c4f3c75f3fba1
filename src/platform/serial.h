// Serial hardware as the drivers program it: I/O ports, the interrupt flag and the interrupt
// vector table (serial_hardware.h names the registers behind the ports). Interrupts are
// delivered at instruction boundaries: every In/Out, every restore or enable of the interrupt
// flag, every idle call and every tick-counter read.
#pragma once
#include <cstdint>

#include "platform/serial_hardware.h"

namespace qv {

// A hardware interrupt handler: an ordinary function, run with the interrupt flag clear.
using InterruptHandler = void (*)();

class Serial {
 public:
  virtual ~Serial() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // PUSHF/CLI: returns whether interrupts were enabled, then disables them.
  virtual bool SaveAndDisableInterrupts() = 0;
  // POPF: puts the flag back as SaveAndDisableInterrupts found it.
  virtual void RestoreInterrupts(bool enabled) = 0;
  // Interrupt 21h, functions 35h and 25h.
  virtual InterruptHandler GetVector(uint8_t vector) = 0;
  virtual void SetVector(uint8_t vector, InterruptHandler handler) = 0;
};

// Holds interrupts off for a scope: the drivers' critical sections.
class InterruptsDisabled {
 public:
  explicit InterruptsDisabled(Serial& serial) : serial_(serial), enabled_(serial.SaveAndDisableInterrupts()) {}
  ~InterruptsDisabled() { serial_.RestoreInterrupts(enabled_); }
  InterruptsDisabled(const InterruptsDisabled&) = delete;
  InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

 private:
  Serial& serial_;
  bool enabled_;
};

}  // namespace qv
