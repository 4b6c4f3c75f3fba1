/*
 * Plays the caller on one descriptor with plain write(), poll() and read(). Send blocks until the
 * last byte is written, while the timed reads wait in poll() against a steady-clock deadline, so
 * their time-outs pass in real time even when the machine under test runs on a fake clock.
 * MakeSocketPairLine makes both ends at once: one descriptor goes to the machine's endpoint, the
 * other to a LinePeer.
 */
#include "testkit/line_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "platform/host/lines/descriptor_endpoint.h"

namespace qv::testkit {

LinePeer::LinePeer(int fd) : fd_(fd) {
  // The peer may be a socket, a pty or a pipe: plain read() and write(), and a closed far end
  // is an error of the write.
  signal(SIGPIPE, SIG_IGN);
}

LinePeer::~LinePeer() { Close(); }

void LinePeer::Close() {
  if (fd_ >= 0) close(fd_);
  // The -1 makes a second Close, such as the destructor's after an explicit one, do nothing.
  fd_ = -1;
}

// On a blocking descriptor write() waits while the buffer is full, so a test that drains the other
// end on this same thread must keep its sends small.
void LinePeer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("LinePeer::Send failed");
    done += static_cast<size_t>(n);
  }
}

std::string LinePeer::ReadAvailable() {
  std::string out;
  char buffer[65536];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return out;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string LinePeer::ReadExactly(size_t count, int timeoutMs) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // Asking for no more than is missing leaves later bytes in the line for the next call: with
    // count 10 and 7 in hand, at most 3 are read.
    ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool LinePeer::WaitForEnd(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    // Data still on its way is read and dropped. An error other than EINTR or EAGAIN also counts
    // as the end, as a pty reports EIO once its other side has closed.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

SocketPairLine MakeSocketPairLine(host::Poller* poller) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  SocketPairLine line;
  line.endpoint = std::make_unique<host::DescriptorEndpoint>(fds[0], fds[0], true, poller);
  line.peer = std::make_unique<LinePeer>(fds[1]);
  return line;
}

}  // namespace qv::testkit
