#include "support/idle.h"

#include "platform/platform.h"

namespace qv {

void GiveUpTimeSlice() {
  Bios& bios = platform::bios();
  bios.IdleInt15();
  bios.IdleInt2F();
}

}  // namespace qv
