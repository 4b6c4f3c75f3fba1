/*
 * Gathers trace lines in memory and writes them out when the buffer reaches its piece size and
 * once more at destruction. A failed write closes the descriptor and sets it to -1, which both
 * Line() and Flush() test, so later lines are dropped without another message.
 */
#include "platform/host/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/messages.h"

namespace qv::host {

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    error = "cannot open the trace " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TraceFile>(new TraceFile(fd, path));
}

TraceFile::~TraceFile() {
  Flush();
  if (fd_ >= 0) close(fd_);
}

void TraceFile::Line(std::string_view line) {
  if (fd_ < 0) return;
  pending_.append(line);
  pending_ += '\n';
  if (pending_.size() >= kPieceBytes) Flush();
}

void TraceFile::Flush() {
  size_t done = 0;
  while (fd_ >= 0 && done < pending_.size()) {
    ssize_t written = write(fd_, pending_.data() + done, pending_.size() - done);
    // A signal before any byte went out is no failure; done has not moved, so the same bytes are
    // tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Tell("cannot write the trace " + path_ + ": " + (written < 0 ? std::strerror(errno) : "nothing written") +
           "; the trace ends here");
      close(fd_);
      fd_ = -1;
    } else {
      done += static_cast<size_t>(written);
    }
  }
  pending_.clear();
}

}  // namespace qv::host
