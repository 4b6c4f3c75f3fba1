/*
 * Writes what a terminal or pipe accepts within two limits: the caller's deadline and the stall
 * time, which BoundedOutput carries from call to call. OpenNonBlocking supplies a descriptor whose
 * writes fail with EAGAIN when full, and that is what sends WriteBounded into poll().
 */
#include "platform/host/bounded_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

namespace qv::host {

int64_t MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

int OpenNonBlocking(int fd) {
  struct stat file;
  if (fstat(fd, &file) != 0) return -1;
  // A master's path opens a new pseudo-terminal, not this one.
  unsigned int ptyNumber = 0;
  const bool terminal = S_ISCHR(file.st_mode) && isatty(fd) && ioctl(fd, TIOCGPTN, &ptyNumber) != 0;
  if (!terminal && !S_ISFIFO(file.st_mode)) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Opening through /proc gives a description with flags of its own, where dup would share them
  // with fd.
  int copy = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  if (copy >= 0 && (fstat(copy, &opened) != 0 || opened.st_dev != file.st_dev || opened.st_ino != file.st_ino ||
                    opened.st_rdev != file.st_rdev)) {
    close(copy);
    copy = -1;
  }
  return copy;
}

size_t WriteBounded(BoundedOutput& out, const char* data, size_t length, int64_t deadline) {
  const int saved = errno;
  size_t done = 0;
  while (done < length && !out.gone) {
    ssize_t n = write(out.fd, data + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      out.refusedSince = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      out.gone = true;
      break;
    }
    const int64_t now = MonotonicMicros();
    if (out.refusedSince < 0) out.refusedSince = now;
    // A descriptor that began refusing 0.9 s ago gets at most 0.1 s more, however late the
    // deadline.
    const int64_t wait = std::min(deadline, out.refusedSince + kStallMicros) - now;
    if (wait <= 0) break;
    pollfd room{out.fd, POLLOUT, 0};
    // Rounded up, because a wait of 1 microsecond cut to 0 ms would make the loop spin. After a
    // timeout or a signal the write is tried again.
    if (poll(&room, 1, static_cast<int>((wait + 999) / 1000)) > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)))
      out.gone = true;
  }
  errno = saved;
  return done;
}

}  // namespace qv::host
