/*
 * Counts every wait, but adds to the waited time only when onWait did not end it.
 */
#include "testkit/fake_wait.h"

namespace qv::testkit {

void FakeWait::Wait(int64_t timeoutMicros) {
  ++waits_;
  if (onWait && onWait(timeoutMicros)) return;
  uint64_t micros = timeoutMicros < 0 ? 1000000 : static_cast<uint64_t>(timeoutMicros);
  clock_.AdvanceMicros(micros);
  waitedMicros_ += micros;
}

}  // namespace qv::testkit
