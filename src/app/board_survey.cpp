/*
 * Surveys what a session on this board would show, without a caller: it gathers findings about the
 * menu configuration and display files, and the list of screens with the keys that reach each.
 * SurveyBoard resets the process's program state and runs SurveyBody through RunProgram;
 * SurveyBody starts the units, then the door session, and only then lets a Surveyor read
 * doorSession and fill the shared result. The run mode decides the path: the menu with its items
 * and the host's two screens, one bulletin, or a single unnamed screen. RunSurveySession instead
 * runs the real door program from the same clean state.
 */
#include "app/board_survey.h"

#include <map>
#include <string>

#include "app/menu.h"
#include "app/program.h"
#include "door/display_check.h"
#include "door/display_files.h"
#include "door/host_files.h"
#include "door/session.h"
#include "door/session_end.h"
#include "door/sysop_console.h"
#include "door/watchdogs.h"
#include "support/exit_chain.h"
#include "support/files.h"
#include "support/format.h"

namespace qv {
namespace {

// The keys a sysop presses at the local keyboard.
constexpr BiosKey kDown{0, 80};
constexpr BiosKey kEnter{13, 28};
// A key with no character has 0 first, so its scan code alone tells it apart; Enter above has
// both.
constexpr BiosKey kAltL{0, 38};

// The screen the items and markers are drawn on.
constexpr int kColumns = 80;
constexpr int kRows = 25;

// What each numeric line of the configuration file holds, for messages (lines 4 to 10).
constexpr const char* kNumberNames[kMenuConfigLines] = {nullptr,
                                                        nullptr,
                                                        nullptr,
                                                        "the item count",
                                                        "the items' column",
                                                        "the items' row base",
                                                        "the left marker's column",
                                                        "the right marker's column",
                                                        "the first row",
                                                        "the right marker's row after a wrap"};

std::string Number(long value) { return std::to_string(value); }

// Shared by file scope because SurveyBody is passed to RunProgram without arguments: it fills
// this, and SurveyBoard moves it out afterwards.
BoardSurvey survey;
// Set once both start steps have returned. If it is still false after RunProgram, the session
// ended while starting.
bool started = false;

// Needs a started door session, since the drop file, run mode and host directories come from
// there. Findings and screens are appended in the order they are met.
class Surveyor {
 public:
  explicit Surveyor(BoardSurvey& out) : out_(out) {}

  void Run() {
    DoorSession& s = doorSession;
    // Nothing further is checked in this case, as the door ends before it reads a menu or a
    // bulletin.
    if (!s.dropFileRead) {
      Error(DropFileName(), 0, 0,
            "no drop file: the door shows its title and \"NO DROPFILE!\" and ends (give the host's with "
            "--dropfile, or VRXHOME and -N for the door's own)");
      out_.screens.push_back({"nodropfile", "the door without a drop file", {}, true, 0});
      return;
    }
    const int16_t mode = SessionRunMode();
    if (mode == 0) {
      Menu();
      // An empty key list fits here: this screen comes from waiting, not from a key.
      HostScreen("TIMEOUT", "the time-out screen", "timeout",
                 "the time-out screen (TIMEOUT) after " + Number(inactivityLimit) + " seconds without a key", {});
      HostScreen("LOCKOUT", "the lock-out screen", "lockout", "the lock-out screen (LOCKOUT), the sysop's Alt-L",
                 {kAltL});
    } else if (mode >= 1 && mode <= 10) {
      const std::string bulletin = BulletinFileName(mode);
      Screens(bulletin, "bulletin " + Number(mode) + " (the door arguments)", DisplayUse::kScreen, nullptr);
      out_.screens.push_back({"bull" + TwoDigitText(static_cast<uint16_t>(mode)),
                              "bulletin " + Number(mode) + ", as the door arguments show it",
                              {},
                              true,
                              0});
    } else {
      out_.screens.push_back({"screen", "what the door arguments show (no bulletin)", {}, true, 0});
    }
  }

 private:
  void Add(std::string_view file, uint32_t line, uint32_t column, FindingSeverity severity, std::string text) {
    out_.findings.push_back(BoardFinding{std::string(file), line, column, severity, std::move(text)});
  }
  void Error(std::string_view file, uint32_t line, uint32_t column, std::string text) {
    Add(file, line, column, FindingSeverity::kError, std::move(text));
  }
  void Warn(std::string_view file, uint32_t line, uint32_t column, std::string text) {
    Add(file, line, column, FindingSeverity::kWarning, std::move(text));
  }

  // The run-time error a definition file ends the session with, in the door's own words.
  void FileError(const MenuFileError& error) {
    const auto code = static_cast<uint8_t>(error.code);
    Error(error.file, 0, 0,
          "the menu cannot be read: the session ends with the report screen of run-time error " + Number(code) + " (" +
              ErrorClass(code) + ": " + ErrorText(code) + ")");
  }

  // Both definition files must load before anything is checked, and the first failure ends the
  // menu's part with one error. Run still goes on to the time-out and lock-out screens.
  void Menu() {
    MenuConfig config;
    std::array<ShortText, kMenuConfigLines> lines;
    if (const MenuFileError error = LoadMenuConfig(config, &lines); error.code != 0) return FileError(error);
    // A negative count becomes 0, so no item is loaded, placed or listed.
    const int used = std::max<int>(MenuItemsUsed(config), 0);
    std::array<ShortText, kMaxMenuItems> items;
    if (const MenuFileError error = LoadMenuItemLines(used, items); error.code != 0) return FileError(error);

    for (int line = 1; line <= 3; ++line) CheckTextCodes(lines[line - 1], kMenuConfigFile, line, out_.findings);
    for (int line = 4; line <= kMenuConfigLines; ++line) NumberLine(lines[line - 1], line);
    if (config.itemCount > kMaxMenuItems)
      Warn(kMenuConfigFile, 4, 1,
           Number(config.itemCount) + " items: the menu holds " + Number(kMaxMenuItems) +
               ", the door reads and draws the first " + Number(kMaxMenuItems));
    if (config.itemCount <= 0) Warn(kMenuConfigFile, 4, 1, "no items: the menu shows none");
    for (int k = 0; k < used; ++k) {
      CheckTextCodes(items[k], kMenuItemsFile, static_cast<uint32_t>(k + 1), out_.findings);
      // The finding's column is the first character that is cut off, one past the limit.
      if (items[k].size() > kMenuItemMax)
        Warn(kMenuItemsFile, static_cast<uint32_t>(k + 1), kMenuItemMax + 1,
             "an item of " + Number(static_cast<long>(items[k].size())) + " characters: the door shows its first " +
                 Number(static_cast<long>(kMenuItemMax)) + ", up to \"" + items[k].substr(0, kMenuItemMax) + "\"");
    }
    Positions(config, used);

    Screens(kMenuScreenFile, "the menu screen", DisplayUse::kMenuScreen, nullptr);
    std::map<std::string, std::string> seen;  // a bulletin's bytes: the file that has them
    for (int k = 1; k <= used; ++k) {
      // Item k is reached by k - 1 presses of Down: none for item 1, two for item 3.
      const std::vector<BiosKey> keys(static_cast<std::size_t>(k - 1), kDown);
      const std::string item = "item " + Number(k);
      out_.screens.push_back({"menu-" + TwoDigitText(static_cast<uint16_t>(k)),
                              "the menu, the marker on " + item + " (" + items[k - 1].substr(0, kMenuItemMax) + ")",
                              keys, false, k});
      // The row is kept in a byte, so it wraps: a first row of 250 puts item 10 at 259, which
      // becomes 3.
      const int row = static_cast<uint8_t>(config.firstRow + k - 1);
      const int number = BulletinOfRow(row);
      if (number == 0) {
        Warn(kMenuItemsFile, static_cast<uint32_t>(k), 1,
             item + " stands on row " + Number(row) + ", which opens no bulletin: only rows " +
                 Number(kFirstBulletinRow) + " to " + Number(kLastBulletinRow) + " do (BULL" + TwoDigitText(1) +
                 " to BULL" + TwoDigitText(static_cast<uint16_t>(BulletinOfRow(kLastBulletinRow))) + ")");
        // The menu screen with the marker on this item stays listed; only the bulletin's check and
        // screen are left out.
        continue;
      }
      Screens(BulletinFileName(number), "bulletin " + Number(number) + " (" + item + ")", DisplayUse::kScreen, &seen);
      std::vector<BiosKey> open = keys;
      open.push_back(kEnter);
      out_.screens.push_back({"bull" + TwoDigitText(static_cast<uint16_t>(number)),
                              "bulletin " + Number(number) + ", as " + item + " opens it", open, false, k});
    }
  }

  // A numeric line that the door reads as 0 although it says something else.
  void NumberLine(const ShortText& line, int number) {
    // A result of 0 is ambiguous: it may be a real zero or text that could not be read. The rest
    // tells them apart, so "-00" passes in silence while "abc" or an empty line is reported.
    if (TextToInt(line) != 0) return;
    std::size_t at = line.find_first_not_of(' ');
    if (at != std::string::npos && (line[at] == '-' || line[at] == '+')) ++at;
    // The size test matters for a lone sign: with nothing after it the search for a non-zero
    // character finds none, and "-" would otherwise count as a zero.
    const bool zero =
        at != std::string::npos && at < line.size() && line.find_first_not_of('0', at) == std::string::npos;
    if (zero) return;
    const std::string name = kNumberNames[number - 1];
    Warn(kMenuConfigFile, static_cast<uint32_t>(number), 1,
         line.empty() ? name + " is missing (an empty line): the door reads 0"
                      : name + " \"" + line +
                            "\" is no number the door reads (digits, blanks only before them): "
                            "it reads 0");
  }

  // Where the items and markers land: a move outside the screen is ignored, so the text is then
  // drawn wherever the cursor was.
  void Positions(const MenuConfig& config, int used) {
    // Cut to a byte like the rows below, so a column of 300 is judged as 44.
    const int itemColumn = static_cast<uint8_t>(TextToInt(config.itemColumn));
    const int rowBase = TextToInt(config.itemRowBase);
    // One finding per configuration line, indexed by the line's number from 1, so a bad row base
    // names the first item it affects and not each one after it.
    std::array<bool, kMenuConfigLines + 1> told{};
    auto place = [&](int line, int column, int row, const std::string& what) {
      if (told[line]) return;
      if (column > kColumns || row > kRows) {
        told[line] = true;
        Error(kMenuConfigFile, static_cast<uint32_t>(line), 1,
              what + " is at column " + Number(column) + ", row " + Number(row) +
                  ", outside the 80x25 screen: the door's move there is ignored and it is drawn wherever the "
                  "cursor is");
      } else if (row == kRows) {
        told[line] = true;
        Warn(kMenuConfigFile, static_cast<uint32_t>(line), 1,
             what + " is on row 25, below an 80x24 caller's screen (a terminal draws it on row 24)");
      }
    };
    for (int k = 1; k <= used; ++k) {
      const int row = static_cast<uint8_t>(rowBase + k + 1);
      place(itemColumn > kColumns ? 5 : 6, itemColumn, row, "item " + Number(k));
      const int markerRow = static_cast<uint8_t>(config.firstRow + k - 1);
      const int wrapRow = static_cast<uint8_t>(config.rightMarkerWrapRow + k - 1);
      // Marker columns are tested with row 1 and marker rows with column 1, values that cannot
      // fail, so each finding concerns its own line only.
      place(7, static_cast<uint8_t>(config.leftMarkerColumn), 1, "the left marker");
      place(8, static_cast<uint8_t>(config.rightMarkerColumn), 1, "the right marker");
      place(9, 1, markerRow, "the markers of item " + Number(k));
      place(10, 1, wrapRow, "the right marker of item " + Number(k) + " after a wrap");
    }
    // Item k is drawn on row base + k + 1, so with a base of 5 the first item is on row 7 and the
    // markers must start there too.
    if (used > 0 && config.firstRow != rowBase + 2)
      Warn(kMenuConfigFile, 9, 1,
           "the markers start on row " + Number(config.firstRow) + ", the first item is drawn on row " +
               Number(static_cast<uint8_t>(rowBase + 2)) + " (the row base plus 2)");
  }

  void HostScreen(std::string_view stem, const std::string& what, const std::string& name, const std::string& title,
                  std::vector<BiosKey> keys) {
    Screens(doorSession.hostConfig.textDirectory() + std::string(stem), what, DisplayUse::kScreen, nullptr);
    out_.screens.push_back({name, title, std::move(keys), true, 0});
  }

  // The files a session shows for name, to callers with ANSI and without; seen (bulletins only)
  // holds the bytes of the screens met so far, to find two items that show the same.
  void Screens(const std::string& name, const std::string& what, DisplayUse use,
               std::map<std::string, std::string>* seen) {
    const ShortText ansi = DisplayFileFor(name, true), plain = DisplayFileFor(name, false);
    if (ansi.empty()) {
      Error(name + ".ANS", 0, 0,
            what +
                " is missing: neither it nor its plain form .ASC is there, so the session "
                "shows nothing");
      return;
    }
    if (plain.empty())
      Error(name + ".ASC", 0, 0, what + ": the plain form is missing, so a caller without ANSI sees nothing");
    // The same file for both callers means the ANSI one falls back to the plain form. A file found
    // under the name exactly as given has no separate forms, so it is not reported.
    if (ansi == plain && ansi != name)
      Warn(name + ".ANS", 0, 0, what + ": the ANSI form is missing, so a caller with ANSI gets the plain " + plain);
    std::vector<ShortText> files{ansi};
    // A file that serves both callers is checked once, or its findings would appear twice.
    if (!plain.empty() && plain != ansi) files.push_back(plain);
    for (const ShortText& file : files) {
      std::string bytes;
      if (!CheckDisplayFile(file, use, out_.findings, bytes)) {
        Error(file, 0, 0, what + " cannot be read: the session shows nothing");
        // The other form is still checked.
        continue;
      }
      if (seen == nullptr) continue;
      // The first file with these bytes keeps its entry, so later copies are all reported against
      // that one.
      auto [other, fresh] = seen->try_emplace(bytes, file);
      if (!fresh) Warn(file, 1, 1, what + " is the same screen as " + other->second);
    }
  }

  BoardSurvey& out_;
};

int SurveyBody() {
  StartUnits();
  StartDoorSession();
  // Must follow both start calls: an end inside either leaves it false.
  started = true;
  Surveyor(survey).Run();
  return 0;
}

// A program's start in a process that ran one before.
void ResetProgramState() {
  // This state belongs to the process, so what an earlier run left would carry over into the next.
  doorSession = DoorSession{};
  ResetExitChain();
  fileShareMode = 2;
}

}  // namespace

// Can be called repeatedly, as the result and the start flag are cleared before each run. A run
// that ends during its start returns its exit code in endedAtStart.
BoardSurvey SurveyBoard() {
  ResetProgramState();
  // Undoes what RunSurveySession installs, so the two can be called in either order.
  RemoveSysopConsole();
  survey = BoardSurvey{};
  started = false;
  const int code = RunProgram(SurveyBody);
  if (!started) survey.endedAtStart = code;
  // The move is needed because survey is not a local variable: a plain return would copy it.
  return std::move(survey);
}

// Runs the whole door program with the sysop console installed and returns its exit code; no
// findings are gathered.
int RunSurveySession() {
  ResetProgramState();
  InstallSysopConsole();
  return ProgramEntry();
}

}  // namespace qv
