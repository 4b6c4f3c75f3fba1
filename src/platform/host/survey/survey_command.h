// The sysop's two commands for a look at a board before any caller: `quorvelin check [BOARD]`,
// which reports what is wrong with the board's files as a compiler does, and `quorvelin preview
// [BOARD]`, which draws every screen a session shows (in the terminal, as PNG pictures, on an
// HTML page). Both run the door's own code on the board as a host would start the door in it,
// without a line, on a software PC whose clock stands still, and never write to the board.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/board_survey.h"
#include "platform/foreign_drop.h"
#include "platform/host/board/host_options.h"
#include "platform/host/survey/headless_session.h"
#include "platform/host/survey/survey_program.h"

namespace qv::host {

// What the commands run of the door, handed in by main(), the one place that knows the door.
struct SurveyDoor {
  BoardSurvey (*survey)();  // the door's look at the board
  int (*session)();         // a session of its own, from a program's start
  // Another host's drop file's text made into the door's records; false with the sysop's message.
  bool (*records)(std::string_view text, const HostOptions& options, const BoardConfig& board, CallRecords& records,
                  std::string& error);
};

// Runs the command arguments[0] with the rest of its arguments and the environment (NAME=VALUE
// entries, null-terminated, as environ). Answers the exit code: check 0 clean, 1 warnings only, 2
// errors (or a command line it cannot take); preview 0, or 1 when it could not draw.
int RunSurveyCommand(const std::vector<std::string>& arguments, const char* const* environment, const SurveyDoor& door);

}  // namespace qv::host
