#include "door/watchdogs.h"

#include <algorithm>

#include "comm/modem.h"
#include "comm/port_layer.h"
#include "door/display_files.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/session_port.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/format.h"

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

}  // namespace

void StartWatchdogs() { watchdogs = WatchdogState{}; }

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
  if (doorSession.checkTimeLimit) {
    if (MinutesLeft() == 2 && !watchdogs.timeWarned) {
      watchdogs.timeWarned = true;
      WarnAbove("Warning: Less then 2 minutes remaining for this call.");
    } else if (MinutesLeft() <= 0) {
      // A count already below 0 (the sysop console took minutes away, or no wait ran in the
      // minute the count reached 0) ends the call as well: the caller's time is used up.
      SetColour(7, 0);
      NewLine();
      WriteText("Your time limit has expired, please call back tomorrow.");
      ReportEvent("Your time limit has expired, please call back tomorrow. (" + IntToText(MinutesLeft()) +
                  " minutes left)");
      EndSession();
    }
  }
  if (ElapsedSeconds(watchdogs.inactivityTimer) >= inactivityLimit) {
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
}

int32_t TicksToNextCheck() {
  const TickTimer& timer = watchdogs.inactivityTimer;
  int32_t ticks = TicksUntilElapsedSeconds(timer, inactivityLimit);
  if (!watchdogs.inactivityWarned) ticks = std::min(ticks, TicksUntilElapsedSeconds(timer, inactivityWarnAt));
  if (doorSession.checkTimeLimit) ticks = std::min(ticks, TicksToNextMinute());
  return ticks;
}

}  // namespace qv
