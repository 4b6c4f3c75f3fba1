/*
 * Turns a door event into text for the sysop and tells it. Report gives the node and caller first,
 * then the text from Message, which puts the file's real place where the DOS name stood and
 * appends the port's line.
 */
#include "platform/host/door_events.h"

#include <unistd.h>

#include "platform/host/messages.h"
#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

// Joins text only, without resolving links or "..": in /a, "./x" gives /a/x and "." gives /a. The
// path comes back unchanged when the working directory cannot be read.
std::string Absolute(const std::string& path) {
  if (path.starts_with("/")) return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string relative = path.starts_with("./") ? path.substr(2) : path;
  return std::string(cwd) + (relative == "." ? "" : "/" + relative);
}

}  // namespace

std::string DoorEvents::Message(const DoorEvent& event) {
  std::string text(event.text);
  if (!event.file.empty() && dos_.Serves(event.file)) {
    // The door's record of another host's drop file lives in memory only: say what it stands for.
    size_t at = text.find(event.file);
    const std::string kept = "memory (" + foreignDropFile_ + " is never rewritten: its host counts the time)";
    if (at != std::string::npos) text.replace(at, event.file.size(), kept);
  } else if (!event.file.empty()) {
    std::string path;
    dos_.Resolve(event.file, path);
    size_t at = text.find(event.file);
    // Only the first mention is replaced; with no resolved path the DOS name stays.
    if (!path.empty() && at != std::string::npos) text.replace(at, event.file.size(), Absolute(path));
  }
  text = Cp437ToUtf8(text);
  // Ports count from 1: comPort 2 reads ports_[1], and 0 adds no line.
  if (event.comPort >= 1 && event.comPort <= ports_.size()) {
    const std::string& endpoint = ports_[event.comPort - 1].endpoint;
    text += endpoint.empty() ? ", no line" : ", line " + endpoint;
  }
  return text;
}

void DoorEvents::Report(const DoorEvent& event) {
  TellAbout(event.node, Cp437ToUtf8(event.caller));
  Tell(Message(event));
  if (event.kind == EventKind::kPortFailed && event.comPort >= 1 && event.comPort <= ports_.size() &&
      ports_[event.comPort - 1].endpoint.empty()) {
    const std::string com = "COM" + std::to_string(event.comPort);
    Tell(com + " has no line: set QUORVELIN_" + com + " (see README, Lines)");
  }
}

}  // namespace qv::host
