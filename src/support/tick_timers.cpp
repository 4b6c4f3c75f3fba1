#include "support/tick_timers.h"

#include <algorithm>

#include "platform/platform.h"

namespace qv {
namespace {
// The door's arithmetic is signed 32-bit; results that leave that range wrap as they would.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Conversions are exact: the product is taken in 64 bits so that a long time does not wrap into
// a short or negative one; only a quotient beyond 32 bits is held at the limit.
int32_t Clamp(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
}  // namespace

void InitTimers() { platform::bios(); }

int32_t TickCounter() { return static_cast<int32_t>(platform::bios().TickCount()); }

int32_t TicksToSeconds(int32_t ticks) {
  return Clamp((static_cast<int64_t>(ticks) + 9) * kTicksPerSecondDenominator / kTicksPerSecondNumerator);
}

int32_t SecondsToTicks(int32_t seconds) {
  return Clamp(static_cast<int64_t>(seconds) * kTicksPerSecondNumerator / kTicksPerSecondDenominator);
}

int32_t MillisToTicksRoundedUp(int64_t millis) {
  const int64_t per = kTicksPerSecondDenominator * 1000;
  return Clamp((millis * kTicksPerSecondNumerator + per - 1) / per);
}

void StartTimer(TickTimer& timer, int32_t ticks) {
  if (ticks > TicksPerDay) ticks = TicksPerDay;
  timer.startTick = TickCounter();
  timer.expiryTick = Wrap(static_cast<int64_t>(timer.startTick) + ticks);
}

void StartTimerSeconds(TickTimer& timer, int32_t seconds) { StartTimer(timer, SecondsToTicks(seconds)); }

bool TimerExpired(const TickTimer& timer) {
  int32_t now = TickCounter();
  if (now > timer.expiryTick) return true;
  if (now < timer.startTick) return now + TicksPerDay > timer.expiryTick;
  return false;
}

int32_t ElapsedTicks(const TickTimer& timer) {
  int32_t now = TickCounter();
  if (now >= timer.startTick) return now - timer.startTick;
  return Wrap(static_cast<int64_t>(TicksPerDay) - timer.startTick + now);
}

int32_t ElapsedSeconds(const TickTimer& timer) { return TicksToSeconds(ElapsedTicks(timer)); }

int32_t TicksUntilElapsedSeconds(const TickTimer& timer, int32_t seconds) {
  // The fewest ticks that TicksToSeconds rounds to seconds: (t + 9) * 92 >= seconds * 1675.
  int64_t ticks = (static_cast<int64_t>(seconds) * kTicksPerSecondNumerator + kTicksPerSecondDenominator - 1) /
                      kTicksPerSecondDenominator -
                  9;
  return Clamp(std::max<int64_t>(ticks - ElapsedTicks(timer), 0));
}

void WaitTicks(int32_t ticks) {
  if (ticks <= 0) return;
  TickTimer timer;
  StartTimer(timer, ticks);
  while (!TimerExpired(timer)) platform::bios().IdleInt15();
}

}  // namespace qv
