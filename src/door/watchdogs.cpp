#include "door/watchdogs.h"

#include <algorithm>

#include "comm/driver_table.h"
#include "comm/modem.h"
#include "comm/port_layer.h"
#include "door/display_files.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/session_port.h"
#include "door/sysop_console.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/format.h"
#include "support/idle.h"

namespace qv {

WatchdogState watchdogs;

namespace {

// A warning on the line above the cursor, from the cursor's column; the cursor goes back.
void WarnAbove(const ShortText& text) {
  WriteText("\x1b[1A");
  WriteText("\a\a");
  WriteText(text + "\x1b[1B\x1b[" + IntToText(static_cast<int32_t>(text.size())) + "D");
}

// Ticks until the clock's minute changes, counted so that the minute has changed by then: the
// clock gives hundredths, and a tick boundary may lie up to a tick short of the count.
int32_t TicksToNextMinute() {
  DosTime now = platform::dos().GetTime();
  int32_t hundredthsLeft = 6000 - (now.second * 100 + now.hundredths);
  return MillisToTicksRoundedUp(int64_t{hundredthsLeft} * 10) + 1;
}

// The two-minute warning of the time limit, due once by the minutes left now.
bool TimeWarningDue() { return doorSession.checkTimeLimit && MinutesLeft() == 2 && !watchdogs.timeWarned; }

}  // namespace

void StartWatchdogs() { watchdogs = WatchdogState{}; }

bool TimeIsUp() { return doorSession.checkTimeLimit && MinutesLeft() <= 0; }

bool IdleTimeUp(const TickTimer& idle) { return ElapsedSeconds(idle) >= inactivityLimit; }

int16_t MinutesLeft() {
  DosTime now = platform::dos().GetTime();
  int32_t hour = now.hour;
  if (doorSession.startHour == 23 && hour == 0) hour = 24;
  int32_t left = doorSession.minutesAllowed + static_cast<int32_t>(doorSession.startMinute) - now.minute -
                 (hour - static_cast<int32_t>(doorSession.startHour)) * 60;
  return static_cast<int16_t>(left);
}

void EndSession() {
  if (!doorSession.localMode) {
    // The opening goes on without a modem object when it found no memory: the port alone hangs up.
    if (sessionModem != nullptr) {
      HangUpModem(*sessionModem);
    } else {
      HangUpPort(doorSession.port);
    }
  }
  Halt(kExitNormal);
}

void CheckCarrier() {
  if (!doorSession.checkCarrier || CarrierDetected(doorSession.port)) return;
  EmulateText("No carrier..., Exiting with error level 99.\r\n");
  ReportEvent("No carrier..., Exiting with error level 99.");
  Halt(kExitNoCarrier);
}

void StartInactivityWait() {
  StartTimerSeconds(watchdogs.inactivityTimer, inactivityLimit);
  watchdogs.inactivityWarned = false;
}

void CheckIdleAndTime() {
  if (ElapsedSeconds(watchdogs.inactivityTimer) >= inactivityWarnAt && !watchdogs.inactivityWarned) {
    watchdogs.inactivityWarned = true;
    WarnAbove("Warning: Inactivity timeout in " + IntToText(inactivityLimit - inactivityWarnAt) + " sec.");
  }
  if (TimeWarningDue()) {
    watchdogs.timeWarned = true;
    WarnAbove("Warning: Less then 2 minutes remaining for this call.");
  } else {
    EndIfTimeIsUp();
  }
  EndIfIdle(watchdogs.inactivityTimer);
}

void EndIfTimeIsUp() {
  // A count already below 0 (the sysop console took minutes away, or no wait ran in the minute
  // the count reached 0) ends the call as well: the caller's time is used up.
  if (!TimeIsUp()) return;
  BeginEnding();
  SetColour(7, 0);
  NewLine();
  WriteText("Your time limit has expired, please call back tomorrow.");
  ReportEvent("Your time limit has expired, please call back tomorrow. (" + IntToText(MinutesLeft()) +
              " minutes left)");
  EndSession();
}

void EndIfIdle(const TickTimer& idle) {
  if (!IdleTimeUp(idle)) return;
  BeginEnding();
  DisplayFile(doorSession.hostConfig.textDirectory() + "TIMEOUT", false);
  NewLine();
  doorSession.expandPipeCodes = true;
  const ShortText at = TimeText('E'), on = DateText('L');
  WriteText("|07ZiNDOR: Inactivity occured at " + at);
  WriteText(" on " + on + ".");
  ReportEvent("ZiNDOR: Inactivity occured at " + at + " on " + on + ". (no key for " + IntToText(inactivityLimit) +
              " seconds)");
  EndSession();
}

void BeginEnding() { watchdogs.ending = true; }

bool WaitForLineRoom() {
  PortRecord* port = doorSession.port;
  if (driverTable.TransmitReady(port)) return true;
  TickTimer wait;
  if (watchdogs.ending) {
    // The call ends: its last texts get what the line takes within a moment, and once the line
    // has taken nothing for that long, the rest goes to the local screen only.
    if (watchdogs.lineStalled) return false;
    StartTimer(wait, endingOutputTicks);
    while (!driverTable.TransmitReady(port)) {
      if (TimerExpired(wait)) {
        watchdogs.lineStalled = true;
        return false;
      }
      GiveUpTimeSlice();
    }
    return true;
  }
  // A caller who reads nothing is watched as one who types nothing: the time since this wait
  // began counts as the key wait's idle time. No warning is given: it could not reach the
  // caller, and it would land in the middle of what waits to go out.
  StartTimerSeconds(wait, inactivityLimit);
  do {
    // Tick by tick: a resident FOSSIL moves its buffer on only when the door calls it, so no
    // descriptor would end a longer sleep when the line takes bytes again.
    GiveUpTimeSlice();
    CheckCarrier();
    CheckBreak();
    SysopEndingKeysWhileOutputWaits();
    EndIfTimeIsUp();
    EndIfIdle(wait);
  } while (!driverTable.TransmitReady(port));
  return true;
}

int32_t TicksToNextCheck() {
  const TickTimer& timer = watchdogs.inactivityTimer;
  int32_t ticks = TicksUntilElapsedSeconds(timer, inactivityLimit);
  if (!watchdogs.inactivityWarned) ticks = std::min(ticks, TicksUntilElapsedSeconds(timer, inactivityWarnAt));
  // A wait that begins in a minute whose warning or end has not been acted on yet (the first
  // wait of the call, one after a long bulletin) acts at once, not at the next minute.
  if (doorSession.checkTimeLimit) ticks = std::min(ticks, TimeWarningDue() || TimeIsUp() ? 0 : TicksToNextMinute());
  return ticks;
}

}  // namespace qv
