// What the software PC needs from the host it runs on: a clock, and a way to wait for the
// host's descriptors. The Linux host (platform/host) and the tests provide these.
#pragma once
#include <cstdint>

#include "platform/dos.h"

namespace qv {

class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual DosDate Date() = 0;
  virtual DosTime Time() = 0;
  // Microseconds since local midnight; the tick counter is derived from it.
  virtual uint64_t MicrosSinceMidnight() = 0;
};

// Microseconds from one reading of MicrosSinceMidnight to a later one, across midnight.
inline uint64_t MicrosBetween(uint64_t earlier, uint64_t later) {
  constexpr uint64_t kMicrosPerDay = 86400ull * 1000000;
  return later >= earlier ? later - earlier : later + kMicrosPerDay - earlier;
}

// A device of the software PC that is wired to a host resource (a line, the console). The idle
// call tells each one before it waits, so it can flush its output, and after, so it can take
// in what arrived.
class IdleDevice {
 public:
  static constexpr uint64_t kNothingDue = UINT64_MAX;

  virtual ~IdleDevice() = default;
  virtual void BeforeIdle() = 0;
  virtual void AfterIdle() = 0;
  // Asked after BeforeIdle: microseconds until the device has something to do that none of its
  // descriptors will signal (0: now); the wait lasts no longer. kNothingDue when it has nothing.
  virtual uint64_t MicrosToDue() { return kNothingDue; }
};

class HostWait {
 public:
  virtual ~HostWait() = default;
  // Blocks until a descriptor the host watches has something, or timeoutMicros pass (one
  // poll() on Linux). Never spins.
  virtual void Wait(int64_t timeoutMicros) = 0;
};

}  // namespace qv
