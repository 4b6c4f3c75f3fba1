// A host wait for in-process tests: instead of sleeping it moves the fake clock on to the
// deadline, so watchdogs and time-outs run in no real time.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/machine/host_services.h"
#include "testkit/fake_clock.h"

namespace qv::testkit {

class FakeWait : public HostWait {
 public:
  explicit FakeWait(FakeClock& clock) : clock_(clock) {}

  // Runs first in every wait, with the timeout asked for (tests feed input here). Returning
  // true means something arrived: the wait then ends at once, without moving the clock.
  std::function<bool(int64_t timeoutMicros)> onWait;

  // Moves the clock on by timeoutMicros (a negative timeout, a wait without a bound, moves it
  // by one second) unless onWait reported input.
  void Wait(int64_t timeoutMicros) override;

  uint64_t waits() const { return waits_; }
  uint64_t waitedMicros() const { return waitedMicros_; }

 private:
  FakeClock& clock_;
  uint64_t waits_ = 0;
  uint64_t waitedMicros_ = 0;
};

}  // namespace qv::testkit
