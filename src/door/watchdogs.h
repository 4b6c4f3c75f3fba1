// The session watchdogs that run in every pass of the key wait: carrier, inactivity and the
// caller's time limit; the caller's minutes left; and the orderly end of a call.
#pragma once
#include <cstdint>

#include "support/tick_timers.h"

namespace qv {

// Idle seconds after which the caller is dropped, and at which the caller is warned.
constexpr int32_t inactivityLimit = 180;
constexpr int32_t inactivityWarnAt = 120;

// How long the texts of an ending call wait for a line that takes nothing, about half a second;
// the session end drains the output for as long.
constexpr int32_t endingOutputTicks = 10;

struct WatchdogState {
  TickTimer inactivityTimer;      // started at the beginning of every wait
  bool inactivityWarned = false;  // the warning of this wait has been shown
  bool timeWarned = false;        // the two-minute warning has been shown; never reset
  bool ending = false;            // the call ends: its output waits are short
  bool lineStalled = false;       // while ending, the line took nothing for endingOutputTicks
};

extern WatchdogState watchdogs;

// Start-up of the door core: no warning shown yet.
void StartWatchdogs();

// The caller's minutes left by the time of day (hour 0 after a start in hour 23 counts as 24),
// as a signed 16-bit count.
int16_t MinutesLeft();
// With the time limit watched, the caller's time is used up (no minutes left, or fewer).
bool TimeIsUp();
// The idle time on idle has reached the inactivity limit.
bool IdleTimeUp(const TickTimer& idle);
// Hangs up (remote session) and ends the program with exit code 0.
[[noreturn]] void EndSession();
// With the carrier watched and gone: the message on the local screen and exit code 99.
void CheckCarrier();
// The beginning of a wait: a fresh inactivity timer, no inactivity warning yet.
void StartInactivityWait();
// The inactivity warning, the two-minute warning or the expiry of the caller's time, and the
// inactivity time-out, in this order; the ending ones do not return.
void CheckIdleAndTime();
// The ending checks alone, each ending the call as the key wait does: the caller's time used up
// (with the time limit watched); the idle time on idle reaching the inactivity limit.
void EndIfTimeIsUp();
void EndIfIdle(const TickTimer& idle);
// From here on the call ends (a watchdog, the session end): what it writes waits for the line
// at most endingOutputTicks, and not at all once the line has let that time pass unused.
void BeginEnding();
// The output wait, before each byte to the caller's port: true once the port can take a byte.
// While it waits the caller is watched as in the key wait: the carrier, a Ctrl-Break, the
// sysop's keys that end the call (SysopEndingKeysWhileOutputWaits), the time limit, and the inactivity limit counted
// from the start of this wait (a caller who reads nothing is an idle caller); each may end the program. While the call
// ends it waits only briefly, and false means the line took nothing: the byte is not to be sent.
bool WaitForLineRoom();
// Ticks from now to the next moment at which CheckIdleAndTime can act by the clock alone: the
// inactivity warning (until shown), the inactivity time-out, and with the time limit watched
// the next change of the clock's minute, or 0 while the minute it is now still has its warning
// or end to give. The key wait sleeps until then unless a key comes.
int32_t TicksToNextCheck();

}  // namespace qv
