/*
 * Runs the door inside RunProgram: the units start first, then the session, and the drop file and
 * run mode decide what is shown. Both entries pass the resulting code through Finish, which
 * reports a run-time error still pending and returns the code unchanged.
 */
#include "app/program.h"

#include <algorithm>
#include <string>

#include "app/menu.h"
#include "comm/driver_defaults.h"
#include "comm/port_drivers.h"
#include "door/display_files.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_end.h"
#include "door/session_events.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/format.h"
#include "support/memory.h"
#include "support/tick_timers.h"

namespace qv {
namespace {

constexpr char kTitle[] = "QUORVELIN v1.o";
constexpr char kCredit[] = "            Bulletins to callers";
// sizeof counts the closing zero, hence the 1 taken off.
static_assert(sizeof kCredit - 1 == 32, "the credit line is 32 wide");

// kBright begins with a reset, so it drops what kFrame set; kFrame has no reset and adds to the
// attributes in force.
const std::string kBright = "\x1b[0;1m";
const std::string kFrame = "\x1b[1;8m";

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

}  // namespace

void StartUnits() {
  InitMemoryPolicy();
  InitDriverLayer();
  InitPortDrivers();
  InitTimers();
  StartAnsiEmulator();
  StartWatchdogs();
}

namespace {

int RunDoor() {
  StartUnits();
  StartDoorSession();
  DoorSession& s = doorSession;
  if (!s.dropFileRead) {
    s.ansi = true;
    NewLine();
    ShowTitleBanner(kTitle, kCredit);
    WriteLine("|07NO DROPFILE|15!|07");
    ReportEvent("NO DROPFILE!");
    return kExitNormal;
  }
  HideCursor();
  ClearScreen();
  const int16_t runMode = SessionRunMode();
  // RunMenu does not return, so the test below sees only other modes; one outside 1 to 10 leaves
  // the cleared screen and ends normally.
  if (runMode == 0) RunMenu();
  if (runMode >= 1 && runMode <= 10) {
    ClearScreen();
    DisplayFile(BulletinFileName(runMode), false);
  }
  return kExitNormal;
}

}  // namespace

// The box is drawn first with blanks in its middle line, and the texts are written over them
// afterwards. Drawn from column 1, the title starts at column 3 and the credit at 46, so at their
// full 33 and 32 characters they end at columns 35 and 77, clear of the notch at 39 and the border
// at 79.
void ShowTitleBanner(std::string_view title, std::string_view credit) {
  title = title.substr(0, 33);
  credit = credit.substr(0, 32);
  Screen& screen = platform::screen();
  EmulateText(Repeat(' ', 37) + kBright + "______" + kFrame + "\r\n");
  EmulateText("\xDA" + Repeat('\xC4', 36) + kBright + "\\    /" + kFrame + Repeat('\xC4', 35) + "\xBF\r\n");
  EmulateText("\xB3 ");
  const uint8_t titleColumn = screen.WhereX();
  EmulateText(Repeat(' ', 36) + kBright + "\\  /" + kFrame + "   ");
  const uint8_t creditColumn = screen.WhereX();
  EmulateText(Repeat(' ', 33) + "\xB3\r\n");
  EmulateText("\xC0" + Repeat('\xC4', 38) + kBright + "\\/" + kFrame + Repeat('\xC4', 37) + "\xD9\r\n");
  // The middle line is two rows above the line the box ends on, however far the screen
  // scrolled while it was drawn.
  const uint8_t middleRow = static_cast<uint8_t>(std::max(1, screen.WhereY() - 2));
  screen.GotoXY(titleColumn, middleRow);
  EmulateText(kBright + std::string(title));
  screen.GotoXY(creditColumn, middleRow);
  // This line end moves to the bottom border's row, and the next one to the row below the box.
  EmulateText(kBright + std::string(credit) + "\r\n");
  EmulateText("\r\n");
}

namespace {

// A run-time error that no exit procedure reported gets the platform's own message.
int Finish(int code) {
  if (RunErrorPending()) {
    WriteLocalLine("Runtime error " + IntToText(code) + ".");
    ReportRunError(static_cast<uint8_t>(code));
  }
  return code;
}

// Carries the code into the lambda of EndAfterFault, which is passed as a plain function pointer
// and so cannot capture it.
uint8_t faultError = 0;

}  // namespace

int ProgramEntry() { return Finish(RunProgram(RunDoor)); }

int EndAfterFault(uint8_t code) {
  faultError = code;
  return Finish(RunProgram(+[]() -> int { RunError(faultError); }));
}

}  // namespace qv
