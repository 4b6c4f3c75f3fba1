#include "support/memory.h"

#include <new>

namespace qv {
namespace {
unsigned failingAllocations = 0;
unsigned allocationsBeforeFailing = 0;
}  // namespace

void InitMemoryPolicy() {
  // Allocation through TryAllocate never throws and never ends the program: a shortage is a
  // null block. A failure injected by a test does not outlive a new start.
  failingAllocations = 0;
  allocationsBeforeFailing = 0;
}

bool TryAllocate(void*& p, uint16_t size) {
  if (failingAllocations > 0) {
    if (allocationsBeforeFailing > 0) {
      --allocationsBeforeFailing;
    } else {
      --failingAllocations;
      p = nullptr;
      return false;
    }
  }
  // A block of 0 bytes is still a distinct block.
  p = ::operator new(size == 0 ? 1 : size, std::nothrow);
  return p != nullptr;
}

void ReleaseAndClear(void*& p, uint16_t /*size*/) {
  if (p == nullptr) return;
  ::operator delete(p);
  p = nullptr;
}

bool InRangeUnsigned(uint16_t value, uint16_t low, uint16_t high) { return low <= value && value <= high; }

void FailNextAllocations(unsigned count, unsigned after) {
  failingAllocations = count;
  allocationsBeforeFailing = after;
}

}  // namespace qv
