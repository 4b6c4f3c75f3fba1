// The board as a session sees it, without a caller: the session started on the installed
// platform as the host would start it (the drop file, the configuration, the switches), then
// every file that session can show looked at through the door's own readers, and the screens it
// can show listed with the keys that bring each one up. For the host's check and preview
// commands; nothing is sent to a port.
#pragma once

#include "platform/board_survey.h"

namespace qv {

// Starts the program's units and the session as a program's start does, surveys, and ends the
// session through the exit chain.
BoardSurvey SurveyBoard();

// The program entry once more in this process, with the sysop console's keys as at a terminal:
// one session for each screen of a preview. The session record and the process-wide state the
// units' start does not set are put back to a program's start first. Answers the exit code.
int RunSurveySession();

}  // namespace qv
