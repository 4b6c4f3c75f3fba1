// Where the program's messages for the sysop go (the door's events, line set-up, listening
// notices, warnings, errors): every one into the log, when there is one; to standard error as
// "quorvelin: TEXT" and onto the status row a watcher of the node sees, or, while the terminal
// console is up, onto its status row, and to standard error once the console has closed, so that
// nothing is written into the middle of its screen.
// Standard error gets none when it is the caller's line: only the door reaches the caller.
// The program keeps the messages of its start until it knows its log, so that they reach it too.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace qv::host {

class EventLog;

// One message, UTF-8.
void Tell(std::string_view text);
// From now on messages are kept until TellToLog says where the log is.
void KeepMessages();
// The log the messages go to from now on; null: none, whyNone saying why (it is said on standard
// error after the kept messages; empty when a message already said it). The kept messages go to
// it, and where they are shown, now. A log that fails is told about once, and left alone after.
void TellToLog(EventLog* log, std::string_view whyNone = {});
// Whether messages go to standard error from now on (the default); not when it is the caller's line.
void TellToStandardError(bool allowed);
// While notice is set, messages go to it instead of standard error, and are kept; setting none
// writes the kept ones to standard error.
void TellToConsole(std::function<void(const std::string&)> notice);
// The node and caller's name (UTF-8) in the log lines from now on.
void TellAbout(int node, std::string caller);

}  // namespace qv::host
