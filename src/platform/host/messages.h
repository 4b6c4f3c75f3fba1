// Where the program's messages for the sysop go (the door's events, line set-up, listening
// notices, warnings, errors): every one into the log, when there is one; to standard error as
// "quorvelin: TEXT", or, while the terminal console is up, onto its status row, and to standard
// error once the console has closed, so that nothing is written into the middle of its screen.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace qv::host {

class EventLog;

// One message, UTF-8.
void Tell(std::string_view text);
// The log the messages go to from now on; null: none. A log that fails is told about once, and
// left alone after that.
void TellToLog(EventLog* log);
// While notice is set, messages go to it instead of standard error, and are kept; setting none
// writes the kept ones to standard error.
void TellToConsole(std::function<void(const std::string&)> notice);
// The node and caller's name (UTF-8) in the log lines from now on.
void TellAbout(int node, std::string caller);

}  // namespace qv::host
