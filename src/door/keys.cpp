#include "door/keys.h"

#include "comm/driver_table.h"
#include "comm/port_layer.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/idle.h"
#include "support/tick_timers.h"

namespace qv {

SysopConsole sysopConsole = nullptr;
uint32_t remoteKeyCount = 0;

namespace {

// Availability tests after an Esc before it counts as a lone Esc.
constexpr int kEscapeTests = 2000;

bool InRange(uint8_t value, uint8_t low, uint8_t high) { return value >= low && value <= high; }

// The least wait after an Esc in ticks, rounded up; the timer expires only after one more tick
// has begun, so at least escapeMs pass whatever part of a tick was gone at the start.
int32_t EscapeGuardTicks() { return MillisToTicksRoundedUp(CurrentPlatform().escapeMs); }

// After an Esc: does a key follow? The 2,000 tests, then (if none was found) the least wait
// through the idle call, so bytes on their way can arrive; it ends at the first key.
bool KeyFollowsEscape() {
  for (int test = 1; test < kEscapeTests; ++test)
    if (KeyAvailable()) return true;
  int32_t ticks = EscapeGuardTicks();
  if (ticks == 0) return KeyAvailable();
  TickTimer guard;
  StartTimer(guard, ticks);
  while (!KeyAvailable()) {
    if (TimerExpired(guard)) return false;
    GiveUpTimeSlice();
  }
  return true;
}

KeyCode CursorKeyCode(KeyCode k) {
  KeyCode upper = (k >= 'a' && k <= 'z') ? static_cast<KeyCode>(k - 32) : k;
  switch (upper) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'K': return kKeyEnd;
    default: return k;
  }
}

}  // namespace

void CheckBreak() {
  if (!platform::keyboard().TakeBreak()) return;
  EmulateText("^C\r\n");
  ReportEvent("^C: Ctrl-Break from the sysop");
  Halt(kExitCtrlBreak);
}

bool LocalKeyWaiting() {
  CheckBreak();
  return platform::keyboard().KeyWaiting();
}

KeyCode LocalKeyCode(BiosKey key) {
  if (key.character != 0) return key.character;
  uint8_t s = key.scanCode;
  if (s == 15 || InRange(s, 16, 25) || InRange(s, 30, 38) || InRange(s, 44, 50) || InRange(s, 59, 68) ||
      InRange(s, 71, 73) || s == 75 || s == 77 || InRange(s, 79, 127))
    return static_cast<KeyCode>(s + 128);
  if (InRange(s, 128, 140)) return static_cast<KeyCode>(s + 6);
  return s;
}

KeyCode ReadLocalKey() { return LocalKeyCode(platform::keyboard().ReadKey()); }

bool KeyAvailable() {
  if (LocalKeyWaiting()) return true;
  return !doorSession.localMode && driverTable.ByteReady(doorSession.port);
}

void ReadRemoteKey(KeyCode& key) {
  PortRecord* port = doorSession.port;
  // The read waits while the line holds the output back, watched as every output wait.
  WaitForLineRoom();
  driverTable.GetByte(port, key);
  ++remoteKeyCount;
  if (portStatus != 0) FlushInput(port);
}

namespace {

// The key wait of WaitKey; without fromCaller only the local keyboard is read (the caller's bytes
// stay in the port) and its keys are not offered to the console, which is the one asking.
KeyCode WaitForKey(bool fromCaller) {
  KeyCode key;
  bool restart;
  do {
    restart = false;
    key = 0;
    doorSession.lastKeyRemote = true;
    StartInactivityWait();
    while (key == 0) {
      CheckCarrier();
      bool took = false;  // a key or a byte, even a byte 0 ("no key")
      if (LocalKeyWaiting()) {
        key = ReadLocalKey();
        took = true;
        doorSession.lastKeyRemote = false;
        if (fromCaller && !doorSession.sysopKeysDisabled && SysopConsoleTakesKey(key)) {
          restart = true;
          break;
        }
      } else if (fromCaller && !doorSession.localMode && driverTable.ByteReady(doorSession.port)) {
        ReadRemoteKey(key);
        took = true;
      }
      // The idle call waits: a pass that took something is not idle, so it goes on at once (on a
      // PC the give-up came back at once, here it would delay every key, and a flood of bytes 0
      // would cost a wait each). Without one the wait lasts until a key or a byte comes, or the
      // watchdogs' next moment.
      if (!took) GiveUpTimeSliceFor(TicksToNextCheck());
      CheckIdleAndTime();
    }
  } while (restart);
  return key;
}

}  // namespace

KeyCode WaitKey() { return WaitForKey(true); }

KeyCode WaitLocalKey() { return WaitForKey(false); }

KeyCode GetKey() {
  KeyCode k = WaitKey();
  if (k != kKeyEsc) return k;
  if (!KeyFollowsEscape()) return kKeyEsc;
  k = WaitKey();
  if (k != '[') return k;
  return CursorKeyCode(WaitKey());
}

void FlushKeys() {
  while (LocalKeyWaiting()) ReadLocalKey();
  if (!doorSession.localMode) FlushInput(doorSession.port);
}

bool SysopConsoleTakesKey(KeyCode& key) { return sysopConsole != nullptr && sysopConsole(key); }

}  // namespace qv
