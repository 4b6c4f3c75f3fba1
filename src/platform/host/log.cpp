#include "platform/host/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The caller's name as a quoted field: a quote or backslash in it is escaped, so a name can
// neither end the field early nor make a line look like another node's.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : OneLine(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// What a path that is no regular file is, for the message that refuses it.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

}  // namespace

std::unique_ptr<EventLog> EventLog::Open(const std::string& path, std::string& error) {
  // Without blocking (a FIFO with no reader would hold the door in open() for ever, past every
  // signal) and without following a symbolic link planted at the path: only a regular file is
  // taken, and it is written in blocking mode after all.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
  const int openError = errno;
  struct stat status {};
  const bool known = fd >= 0 ? fstat(fd, &status) == 0 : lstat(path.c_str(), &status) == 0;
  if (known && !S_ISREG(status.st_mode)) {
    if (fd >= 0) close(fd);
    error = "the log " + path + " is " + KindOf(status.st_mode) + ", not a regular file: nothing is written to it";
    return nullptr;
  }
  if (fd < 0) {
    error = "cannot open the log " + path + ": " + std::strerror(openError);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<EventLog>(new EventLog(fd, path));
}

EventLog::~EventLog() { close(fd_); }

bool EventLog::Append(std::string_view line, std::string& error) {
  std::string whole(line);
  whole += '\n';
  // The lock keeps the lines of the nodes apart also where O_APPEND alone would not (a file
  // system over the network), and lets a line that did not fit be taken back whole: the file is
  // cut to where the line began, so every line in it ends with its newline.
  int locked;
  do {
    locked = flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  struct stat before {};
  const bool sized = fstat(fd_, &before) == 0;
  size_t done = 0;
  int writeError = 0;
  while (done < whole.size()) {
    ssize_t written = write(fd_, whole.data() + done, whole.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      writeError = written < 0 ? errno : ENOSPC;
      break;
    }
  }
  if (done > 0 && done < whole.size() && sized) {
    // Without the lock another node may have appended behind the piece: cut it only where the
    // file still ends with it.
    struct stat after {};
    if (locked == 0 || (fstat(fd_, &after) == 0 && after.st_size == before.st_size + static_cast<off_t>(done)))
      (void)ftruncate(fd_, before.st_size);
  }
  if (locked == 0) flock(fd_, LOCK_UN);
  if (done == whole.size()) return true;
  error = "cannot write the log " + path_ + ": " + std::strerror(writeError);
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
  return time + " node " + std::to_string(node) + " " + Quoted(caller) + " " + OneLine(text);
}

}  // namespace qv::host
