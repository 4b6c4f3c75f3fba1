// The session's events for the host: each carries the session's node and caller's name.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/events.h"
#include "support/short_text.h"

namespace qv {

// An event; file is a DOS file name that text contains, or empty.
void ReportEvent(std::string_view text, std::string_view file = {});
// An event about the drop file's port.
void ReportPortEvent(EventKind kind, std::string_view text);
// The session starts: what it runs, local or remote, the port and its driver.
void ReportSessionStart();
// A DOS or I/O error code for the sysop: "error 5 (File access denied)".
ShortText ErrorCodeText(uint16_t code);
// "COM1 through the UART driver" (or FOSSIL), for the drop file's port.
ShortText SessionPortText();

}  // namespace qv
