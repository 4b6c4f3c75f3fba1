#include "platform/host/messages.h"

#include <unistd.h>

#include <ctime>
#include <vector>

#include "platform/host/bounded_output.h"
#include "platform/host/log.h"
#include "platform/machine/cp437.h"
#include "platform/sysop_view.h"

namespace qv::host {
namespace {

// A message told while the log was not known yet, with when and about whom.
struct Early {
  std::time_t when;
  int node;
  std::string caller;
  std::string text;
};

struct Messages {
  bool keeping = false;      // until the log is known
  std::vector<Early> early;  // told meanwhile
  EventLog* log = nullptr;
  bool standardError = true;  // false: it is the caller's line
  BoundedOutput errorOutput;  // standard error, and since when it takes nothing
  std::function<void(const std::string&)> notice;
  std::vector<std::string> kept;  // for standard error once the console has closed
  int node = 0;
  std::string caller;
};

Messages& State() {
  static Messages messages;
  return messages;
}

// One line in one write, on a description of standard error of its own that does not block
// (opened for the line: standard error may be another file by the next), so that one nobody
// reads (a host's pseudo-terminal) holds the program kStallMicros at most, once. Not through
// fprintf: on the unbuffered stream it formats into a buffer of 8 KiB on the stack, the deepest
// the door's stack goes, and those pages stay resident.
void ToStandardError(std::string_view text) {
  Messages& m = State();
  if (!m.standardError) return;
  std::string line = "quorvelin: ";
  line.append(text).push_back('\n');
  const int copy = OpenNonBlocking(STDERR_FILENO);
  m.errorOutput.fd = copy >= 0 ? copy : STDERR_FILENO;
  m.errorOutput.gone = false;
  WriteBounded(m.errorOutput, line.data(), line.size(), MonotonicMicros() + kStallMicros);
  if (copy >= 0) close(copy);
}

// Standard error and the status row a watcher sees, or the console and later standard error.
void Show(std::string_view text) {
  Messages& m = State();
  if (!m.notice) {
    ToStandardError(text);
    SetSysopNotice(Utf8ToCp437(text));
    return;
  }
  if (m.standardError) m.kept.emplace_back(text);
  m.notice(std::string(text));
}

// Into the log, if there is one, and shown.
void Deliver(std::time_t when, int node, std::string_view caller, std::string_view text) {
  Messages& m = State();
  if (m.log != nullptr) {
    std::string error;
    if (!m.log->Append(LogLine(when, node, caller, text), error)) {
      m.log = nullptr;
      Show(error + "; the door goes on without its log");
    }
  }
  Show(text);
}

}  // namespace

void Tell(std::string_view text) {
  Messages& m = State();
  std::string line(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  if (m.keeping) {
    m.early.push_back({std::time(nullptr), m.node, m.caller, std::move(line)});
    return;
  }
  Deliver(std::time(nullptr), m.node, m.caller, line);
}

void KeepMessages() { State().keeping = true; }

void TellToLog(EventLog* log, std::string_view whyNone) {
  Messages& m = State();
  m.log = log;
  m.keeping = false;
  std::vector<Early> early = std::move(m.early);
  m.early.clear();
  for (const Early& message : early) Deliver(message.when, message.node, message.caller, message.text);
  if (log == nullptr && !whyNone.empty() && !early.empty()) Show("no log: " + std::string(whyNone));
}

void TellToStandardError(bool allowed) { State().standardError = allowed; }

void TellToConsole(std::function<void(const std::string&)> notice) {
  Messages& m = State();
  m.notice = std::move(notice);
  if (m.notice) return;
  for (const std::string& text : m.kept) ToStandardError(text);
  m.kept.clear();
}

void TellAbout(int node, std::string caller) {
  State().node = node;
  State().caller = std::move(caller);
}

}  // namespace qv::host
