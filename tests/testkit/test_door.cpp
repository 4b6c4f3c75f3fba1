/*
 * Joins the fake machine, the fake line and the global door session into one door. Scheduled
 * events wait in a map keyed by Now(), and the hook on the machine's wait runs them as the door
 * idles. The session and exit chain are global, so they are reset at both ends of the object's
 * life.
 */
#include "testkit/test_door.h"

#include "door/keys.h"
#include "door/session.h"
#include "door/watchdogs.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/files.h"

namespace qv::testkit {
namespace {
// The lambda given to RunProgram captures nothing, so it finds the body here.
std::function<void()> programBody;
}  // namespace

TestDoor::TestDoor() {
  doorSession = DoorSession{};
  doorSession.checkCarrier = false;    // as in a local session; Remote() turns it on
  doorSession.checkTimeLimit = false;  // as without a drop file; the tests of the time limit set it
  sysopConsole = nullptr;
  ResetExitChain();
  fileShareMode = 2;
  StartAnsiEmulator();
  StartWatchdogs();
  pc.wait.onWait = [this](int64_t timeoutMicros) {
    if (events_.empty()) return false;
    auto next = events_.begin();
    uint64_t now = Now();
    // An event beyond this wait's timeout stays queued and the wait runs its full length. With now
    // at 1 s, a 5 s timeout and an event at 3 s, the clock moves 2 s and the wait ends.
    if (next->first > now + static_cast<uint64_t>(timeoutMicros)) return false;
    if (next->first > now) pc.clock.AdvanceMicros(next->first - now);
    std::function<void()> action = std::move(next->second);
    // Erased before it runs, so the action can schedule further events with At().
    events_.erase(next);
    action();
    return true;
  };
}

TestDoor::~TestDoor() {
  pc.wait.onWait = nullptr;
  ResetExitChain();
  doorSession = DoorSession{};
}

void TestDoor::Remote(bool withAnsi) {
  doorSession.localMode = false;
  doorSession.checkCarrier = true;
  doorSession.ansi = withAnsi;
  doorSession.port = &line.port;
}

int TestDoor::Run(const std::function<void()>& body) {
  programBody = body;
  int code = RunProgram([] {
    programBody();
    return 0;
  });
  programBody = nullptr;
  return code;
}

uint64_t TestDoor::Now() {
  uint64_t micros = pc.clock.MicrosSinceMidnight();
  // A reading lower than the last one is taken as one midnight passed, so Now() must be called at
  // least once a day to keep count.
  if (micros < lastMicros_) ++days_;
  lastMicros_ = micros;
  return days_ * 86400ull * 1000000 + micros;
}

void TestDoor::At(uint64_t micros, std::function<void()> action) { events_.emplace(Now() + micros, std::move(action)); }

void TestDoor::PressKey(uint8_t character, uint8_t scanCode) {
  pc.machine.keyboard().Push(BiosKey{character, scanCode});
}

std::string TestDoor::ScreenRow(int row) {
  std::string text;
  for (int column = 0; column < TextScreen::kColumns; ++column)
    text += static_cast<char>(pc.machine.screen().CellAt(column, row - 1).character);
  return text;
}

std::string TestDoor::Row(int row) {
  std::string text = ScreenRow(row);
  // On a blank row the search gives npos, and adding 1 wraps to 0: an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

uint8_t TestDoor::AttributeAt(int column, int row) { return pc.machine.screen().CellAt(column - 1, row - 1).attribute; }

}  // namespace qv::testkit
