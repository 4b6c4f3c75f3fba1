// Time-outs in BIOS timer ticks: 1675/92 (about 18.2) a second, counted from midnight.
#pragma once
#include <cstdint>

#include "platform/bios.h"  // the tick rate and TicksPerDay

namespace qv {

struct TickTimer {
  int32_t startTick = 0;
  int32_t expiryTick = 0;  // startTick plus the length; past TicksPerDay across midnight
};

// Checks that the tick counter (the platform's BIOS service) is there; once at start-up.
void InitTimers();
// The tick counter now, one consistent value.
int32_t TickCounter();

// To the nearest second: (t + 9) * 92 / 1675.
int32_t TicksToSeconds(int32_t ticks);
// Truncating: s * 1675 / 92.
int32_t SecondsToTicks(int32_t seconds);
// The ticks that cover millis milliseconds, rounded up; millis is 0 or more.
int32_t MillisToTicksRoundedUp(int64_t millis);

// A length above a day is cut to TicksPerDay (such a timer never expires).
void StartTimer(TickTimer& timer, int32_t ticks);
void StartTimerSeconds(TickTimer& timer, int32_t seconds);
// Recognises one passage of midnight.
bool TimerExpired(const TickTimer& timer);
int32_t ElapsedTicks(const TickTimer& timer);
int32_t ElapsedSeconds(const TickTimer& timer);
// Ticks from now until ElapsedSeconds(timer) first reads seconds; 0 when it does already.
int32_t TicksUntilElapsedSeconds(const TickTimer& timer, int32_t seconds);

// Returns when ticks have passed; serves nothing else of the door meanwhile. Between reads of
// the counter it makes the BIOS idle call, so the wait does not spin.
void WaitTicks(int32_t ticks);

}  // namespace qv
