// The door's idle call: what every wait loop of the door (a key wait, an output wait, the
// wait after an Esc) does in each pass, so that a multitasker can run something else.
#pragma once
#include <cstdint>

namespace qv {

// Tells a multitasker the door is idle: interrupt 15h AX 1000h, then 2Fh AX 1680h.
void GiveUpTimeSlice();
// GiveUpTimeSlice with the hint that the door has nothing to do by the clock for ticks ticks.
void GiveUpTimeSliceFor(int32_t ticks);

}  // namespace qv
