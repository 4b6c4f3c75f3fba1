// The door's log file: one line per event, each appended under an advisory lock, so that the
// nodes of a board can share one file, and each written whole or not at all.
#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace qv::host {

class EventLog {
 public:
  // Opens path for appending, creating it when missing; null with the reason in error. Only a
  // regular file is taken: a symbolic link at the path is not followed, and a FIFO, device,
  // directory or socket is refused without blocking and without a byte written to it.
  static std::unique_ptr<EventLog> Open(const std::string& path, std::string& error);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Appends line and a line end; false with the reason in error. A line that does not fit (a
  // full disk, a file size limit) is taken back: the file ends with the line before it.
  bool Append(std::string_view line, std::string& error);
  const std::string& path() const { return path_; }

 private:
  EventLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// One line of the log, in local time: `2026-12-22T11:04:46+01:00 node 2 "Ann Example" text`.
// Control characters of caller and text become blanks, so a line stays one line; a quote or a
// backslash in the caller's name is escaped with a backslash, so the name stays one field.
std::string LogLine(std::time_t when, int node, std::string_view caller, std::string_view text);

}  // namespace qv::host
