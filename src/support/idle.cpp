/*
 * Gives up processor time through two BIOS idle calls; only the first takes ticks.
 */
#include "support/idle.h"

#include "platform/platform.h"

namespace qv {

void GiveUpTimeSlice() {
  Bios& bios = platform::bios();
  bios.IdleInt15();
  bios.IdleInt2F();
}

void GiveUpTimeSliceFor(int32_t ticks) {
  Bios& bios = platform::bios();
  bios.IdleInt15For(ticks);
  bios.IdleInt2F();
}

}  // namespace qv
