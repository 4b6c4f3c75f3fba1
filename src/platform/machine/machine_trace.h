// A trace of the software PC, for whoever debugs a driver or a modem line: every register read
// and write of a UART (by its datasheet name, the divisor latch taken into account) and of the
// interrupt controllers, each change of a UART's IRQ line, each interrupt the processor takes
// and its return, the BIOS's own ends of interrupt, and every FOSSIL call with its registers
// before and after. One line per event, numbered and stamped with the host clock's time of day.
//
// The machine formats the lines and hands them to a TraceSink, which the host implements (a
// file written in large pieces). Without a sink nothing is traced, and the paths of a traced
// machine are apart from the ones the untraced machine runs.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/fossil.h"
#include "platform/machine/host_services.h"

namespace qv {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // One line of the trace, without its line end.
  virtual void Line(std::string_view line) = 0;
};

class MachineTrace {
 public:
  MachineTrace(HostClock& clock, TraceSink& sink) : clock_(clock), sink_(sink) {}

  // A UART register access at base + offset; divisorLatch is LCR's DLAB as the access found it.
  void UartAccess(uint16_t base, uint8_t offset, bool divisorLatch, bool write, uint8_t value);
  // An access to an interrupt controller's port (20h, 21h, A0h, A1h).
  void ControllerAccess(uint16_t port, bool write, uint8_t value);
  // The IRQ line of the UART at base changed to high.
  void IrqLine(uint16_t base, int irq, bool high);
  // The processor takes IRQ irq at vector (no handler: the BIOS's default one), and returns.
  void Interrupt(int irq, uint8_t vector, bool handled);
  void Return(uint8_t vector);
  // An end of interrupt the BIOS gives itself (no port write of the program's).
  void BiosEndOfInterrupt(int irq);
  // A FOSSIL call (interrupt 14h): the registers before and after.
  void FossilCall(const FossilRegisters& before, const FossilRegisters& after);

 private:
  // The line number and time of day, then text.
  void Emit(std::string_view text);

  HostClock& clock_;
  TraceSink& sink_;
  uint64_t sequence_ = 0;
};

// The FOSSIL as a traced machine serves it: each call goes to the resident driver and into the
// trace.
class TracedFossil : public Fossil {
 public:
  TracedFossil(Fossil& fossil, MachineTrace& trace) : fossil_(fossil), trace_(trace) {}
  void Int14(FossilRegisters& registers) override;

 private:
  Fossil& fossil_;
  MachineTrace& trace_;
};

}  // namespace qv
