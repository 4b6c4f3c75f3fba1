// What the door's look at a board without a caller gives the host's `check` and `preview`
// commands: what it found wrong with the board's files, and the screens a session can show with
// the sysop's keys that bring each one up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace qv {

enum class FindingSeverity : uint8_t { kWarning, kError };

struct BoardFinding {
  std::string file;     // a DOS name (C:\TOOLS\BULL01.ANS), or the host's own name for its files
  uint32_t line = 0;    // from 1; 0 for the file as a whole
  uint32_t column = 0;  // from 1, in bytes; 0 with line 0
  FindingSeverity severity = FindingSeverity::kWarning;
  std::string text;  // code page 437, as the door keeps its texts
};

// A screen of a session: from the start of a session, the local keys pressed at the key waits one
// after the other; the screen is the one at the key wait after the last key, or with atEnd the
// one the program ends with (the keys used up, the session's clock runs on at its key waits).
struct SurveyScreen {
  std::string name;   // for file names: "menu-01", "bull01", "timeout"
  std::string title;  // what it shows, for the sysop
  std::vector<BiosKey> keys;
  bool atEnd = false;
  int item = 0;  // the menu item it belongs to (from 1); 0 for none
};

struct BoardSurvey {
  std::vector<BoardFinding> findings;
  std::vector<SurveyScreen> screens;
  // The session ended before the survey could look at it (a switch error, the report screen of
  // a run-time error): its exit code; -1 when it did not.
  int endedAtStart = -1;
};

}  // namespace qv
