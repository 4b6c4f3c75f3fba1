// The session end: the exit procedure every end of the program runs once. It writes the
// caller's time back into the drop file, the host configuration back, shows the report screen
// for a run-time error, drains and closes the port and restores the local screen.
#pragma once
#include <cstdint>

#include "support/short_text.h"

namespace qv {

void SessionExitProc();
// Two blanks, the class of the code, ": " and its text, written as a line on both sides.
void ErrorLine(uint8_t code);
// "DOS ERROR", "I/O ERROR", ... and the text of a run-time error code.
ShortText ErrorClass(uint8_t code);
ShortText ErrorText(uint8_t code);
// Tells the host about the pending run-time error of code: its class, text and file.
void ReportRunError(uint8_t code);
// Closes the session's port through the driver and stops watching its carrier.
void ReleaseSessionPort();

}  // namespace qv
