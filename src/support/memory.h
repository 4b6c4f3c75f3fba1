// The memory policy: an allocation that the heap cannot satisfy yields no block and the
// program goes on; callers turn the shortage into their own error.
#pragma once
#include <cstdint>

namespace qv {

// Installs the policy at start-up (before any port is opened).
void InitMemoryPolicy();

// Allocates size bytes into p; false (and p null) when there is no memory.
bool TryAllocate(void*& p, uint16_t size);
template <typename T>
bool TryAllocate(T*& p, uint16_t size) {
  void* block = nullptr;
  bool ok = TryAllocate(block, size);
  p = static_cast<T*>(block);
  return ok;
}
// Releases the block of size bytes at p and sets p null; a null p is left alone.
void ReleaseAndClear(void*& p, uint16_t size);
template <typename T>
void ReleaseAndClear(T*& p, uint16_t size) {
  void* block = p;
  ReleaseAndClear(block, size);
  p = nullptr;
}

// low <= value <= high, unsigned 16-bit.
bool InRangeUnsigned(uint16_t value, uint16_t low, uint16_t high);

// For tests: the next count allocations fail, after the given number of them succeeded.
void FailNextAllocations(unsigned count, unsigned after = 0);

}  // namespace qv
