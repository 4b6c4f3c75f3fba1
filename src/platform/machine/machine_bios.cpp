#include "platform/machine/machine_bios.h"

#include "platform/machine/machine.h"

namespace qv {

// A read of the tick counter is an instruction boundary: pending interrupts run first.
uint32_t MachineBios::TickCount() {
  machine_.InstructionBoundary();
  return machine_.TickCount();
}

bool MachineBios::SystemConfiguration(uint8_t& model, uint8_t& submodel, uint8_t& feature1) {
  model = 0xFC;
  submodel = 0x01;
  feature1 = 0x70;
  return true;
}

// The door gives up its time slice with both calls in a row (15h, then 2Fh): the first is the
// machine's idle call, and the second must not wait a second time.
void MachineBios::IdleInt15() { machine_.Idle(); }
void MachineBios::IdleInt2F() {}
void MachineBios::IdleInt15For(int32_t ticks) { machine_.Idle(ticks); }

}  // namespace qv
