// The door's local session run without a terminal for a look at a board: on a software PC of
// its own for each run, with the time frozen (a virtual clock that moves only while the door
// waits), no line, the board's files read only, and the sysop's keys pressed at the door's key
// waits. A screen is captured from the software PC's text screen, as the session drew it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/board_survey.h"
#include "platform/machine/text_screen.h"

namespace qv::host {

// The caller's records, served to the door from memory as the node's files it reads (its drop
// file and host configuration, from another host's drop file or the preview's own caller).
struct CallRecords {
  struct File {
    std::string stem;  // the name before the node number ("VRXDOOR.DA")
    std::vector<uint8_t> bytes;
  };
  std::vector<File> files;
  uint16_t node = 0;  // 1 to 65535
};

struct HeadlessSetup {
  std::array<std::string, 26> drives;       // as the configuration maps them
  std::vector<std::string> doorParameters;  // the door's switches; -L is added
  std::optional<CallRecords> records;       // none: the door's own host files, read only
  int rows = 25;                            // 24: the screen a window of 24 rows, as a caller's
};

// A screen as the session drew it.
struct ScreenCapture {
  std::string name;
  std::string title;
  int rows = 25;
  std::vector<Cell> cells;  // rows * 80, row after row
  bool endedEarly = false;  // the session ended before the keys had brought the screen up
  int exitCode = 0;         // the session's, when the screen is the one it ended with
};

class HeadlessBoard {
 public:
  explicit HeadlessBoard(HeadlessSetup setup) : setup_(std::move(setup)) {}

  // The door's survey of the board; events holds the texts of the door's events meanwhile.
  BoardSurvey Survey(BoardSurvey (*survey)(), std::vector<std::string>& events) const;
  // The screen: a session (the door's program entry) run with its keys.
  ScreenCapture Capture(const SurveyScreen& screen, int (*session)()) const;

 private:
  HeadlessSetup setup_;
};

}  // namespace qv::host
