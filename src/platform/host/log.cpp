#include "platform/host/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::host {
namespace {

std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

std::unique_ptr<EventLog> EventLog::Open(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    error = "cannot open the log " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<EventLog>(new EventLog(fd, path));
}

EventLog::~EventLog() { close(fd_); }

bool EventLog::Append(std::string_view line, std::string& error) {
  std::string whole(line);
  whole += '\n';
  // The lock keeps the lines of the nodes apart also where O_APPEND alone would not (a file
  // system over the network); a file that cannot be locked is still written.
  bool locked = flock(fd_, LOCK_EX) == 0;
  ssize_t written;
  do {
    written = write(fd_, whole.data(), whole.size());
  } while (written < 0 && errno == EINTR);
  int writeError = errno;
  if (locked) flock(fd_, LOCK_UN);
  if (written == static_cast<ssize_t>(whole.size())) return true;
  error = "cannot write the log " + path_ + ": " +
          (written < 0 ? std::strerror(writeError) : std::string("only part of a line was written"));
  return false;
}

std::string LogLine(std::time_t when, int node, std::string_view caller, std::string_view text) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  // +0100 as +01:00, the extended form of the rest of the stamp.
  std::string time = stamp;
  if (time.size() >= 5) time.insert(time.size() - 2, ":");
  return time + " node " + std::to_string(node) + " \"" + OneLine(caller) + "\" " + OneLine(text);
}

}  // namespace qv::host
