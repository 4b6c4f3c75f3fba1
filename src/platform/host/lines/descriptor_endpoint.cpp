#include "platform/host/lines/descriptor_endpoint.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qv::host {
namespace {

// Returns the flags as they were, to be put back: the descriptor's open file description may be
// shared with the host (stdio above all), which must not find it non-blocking afterwards.
int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Hang-up errors of a read or write: the peer or the device has gone.
bool IsHangUpError(int error) {
  return error == EPIPE || error == ECONNRESET || error == EIO || error == ENXIO || error == ENOTCONN ||
         error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETDOWN || error == ENETUNREACH;
}

struct RateEntry {
  speed_t speed;
  uint32_t rate;
};
constexpr RateEntry kRates[] = {{B50, 50},       {B75, 75},        {B110, 110},   {B134, 134},     {B150, 150},
                                {B200, 200},     {B300, 300},      {B600, 600},   {B1200, 1200},   {B1800, 1800},
                                {B2400, 2400},   {B4800, 4800},    {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
                                {B57600, 57600}, {B115200, 115200}};

}  // namespace

DescriptorEndpoint::DescriptorEndpoint(int readFd, int writeFd, bool owned, Poller* poller)
    : readFd_(readFd), writeFd_(writeFd), owned_(owned), poller_(poller) {}

DescriptorEndpoint::~DescriptorEndpoint() {
  Forget();
  PutBack();
  if (owned_) {
    if (readFd_ >= 0) close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
  }
}

bool DescriptorEndpoint::Open() {
  if (opened_) return !hungUp_;
  opened_ = true;
  if (!Connect()) {
    hungUp_ = true;
    return false;
  }
  readFlags_ = SetNonBlocking(readFd_);
  writeFlags_ = SetNonBlocking(writeFd_);
  socket_ = IsSocket(readFd_) && readFd_ == writeFd_;
  // A TCP line sends at once: the door writes whole screens at idle points, and Nagle's
  // algorithm would hold a screen's last segment back until the caller's delayed ACK. The
  // setting the host gave its socket comes back at the end.
  socklen_t length = sizeof savedNoDelay_;
  if (socket_ && getsockopt(readFd_, IPPROTO_TCP, TCP_NODELAY, &savedNoDelay_, &length) == 0 && !savedNoDelay_) {
    int on = 1;
    setsockopt(readFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } else {
    savedNoDelay_ = -1;
  }
  // A write to a pipe or terminal whose reader has gone must be an error, not the end of the
  // program (sockets are written with MSG_NOSIGNAL).
  if (!socket_) signal(SIGPIPE, SIG_IGN);
  if (isatty(readFd_) && tcgetattr(readFd_, &savedTermios_) == 0) {
    // Raw bytes both ways; speed, framing and CLOCAL as the device has them.
    termios raw = savedTermios_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawSet_ = tcsetattr(readFd_, TCSANOW, &raw) == 0;
  }
  int lines;
  modemLines_ = !socket_ && ioctl(readFd_, TIOCMGET, &lines) == 0;
  // A caller who has gone before the door came (a handed-over socket whose peer has closed) is
  // no carrier at the open, not after the first screen; what waits to be read stays.
  pollfd gone{readFd_, static_cast<short>(POLLIN | (socket_ ? POLLRDHUP : 0)), 0};
  if (poll(&gone, 1, 0) == 1 && (gone.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) HangUp();
  if (poller_) {
    auto onEvents = [this](short revents) {
      mayHaveInput_ = true;
      // Hang-up and errors need no further wake-ups: the reads at idle find the end.
      if (revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) {
        if (readFd_ != writeFd_ && (revents & (POLLERR | POLLNVAL)) && writeId_ != 0) HangUp();
        Forget();
      }
    };
    readId_ = poller_->Add(readFd_, POLLIN, onEvents);
    if (writeFd_ != readFd_) writeId_ = poller_->Add(writeFd_, 0, onEvents);
  }
  return true;
}

void DescriptorEndpoint::PutBack() {
  if (savedNoDelay_ >= 0) setsockopt(readFd_, IPPROTO_TCP, TCP_NODELAY, &savedNoDelay_, sizeof savedNoDelay_);
  savedNoDelay_ = -1;
  if (rawSet_) tcsetattr(readFd_, TCSANOW, &savedTermios_);
  rawSet_ = false;
  if (readFlags_ >= 0) fcntl(readFd_, F_SETFL, readFlags_);
  if (writeFlags_ >= 0 && writeFd_ != readFd_) fcntl(writeFd_, F_SETFL, writeFlags_);
  readFlags_ = writeFlags_ = -1;
}

void DescriptorEndpoint::Forget() {
  if (poller_ == nullptr) return;
  if (readId_ != 0) poller_->Remove(readId_);
  if (writeId_ != 0) poller_->Remove(writeId_);
  readId_ = writeId_ = 0;
}

void DescriptorEndpoint::HangUp() {
  hungUp_ = true;
  Forget();
}

void DescriptorEndpoint::Watch(bool input, bool output) {
  if (poller_ == nullptr || hungUp_) return;
  short rdhup = socket_ ? POLLRDHUP : 0;
  if (writeFd_ == readFd_) {
    if (readId_ != 0)
      poller_->Modify(readId_, static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0) | rdhup));
  } else {
    if (readId_ != 0) poller_->Modify(readId_, input ? POLLIN : 0);
    if (writeId_ != 0) poller_->Modify(writeId_, output ? POLLOUT : 0);
  }
}

size_t DescriptorEndpoint::Write(const uint8_t* data, size_t size) {
  if (HangUpSignalled() && !hungUp_) HangUp();
  if (hungUp_ || size == 0) return 0;
  ssize_t n;
  do {
    n = socket_ ? send(writeFd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : write(writeFd_, data, size);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<size_t>(n);
  if (errno != EAGAIN && errno != EWOULDBLOCK) HangUp();
  return 0;
}

size_t DescriptorEndpoint::Read(uint8_t* data, size_t size) {
  if (HangUpSignalled() && !hungUp_) HangUp();
  if (hungUp_ || size == 0) return 0;
  // Without the poller (after a hang-up it no longer watches) every read looks for itself.
  if (!mayHaveInput_ && readId_ != 0) return 0;
  ssize_t n;
  do n = read(readFd_, data, size);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    if (static_cast<size_t>(n) < size) mayHaveInput_ = false;
    Arrived();
    return static_cast<size_t>(n);
  }
  mayHaveInput_ = false;
  if (n == 0 || IsHangUpError(errno) || (errno != EAGAIN && errno != EWOULDBLOCK)) HangUp();
  return 0;
}

bool DescriptorEndpoint::ReadModemInputs(ModemInputs& inputs) {
  int lines = 0;
  if (!modemLines_ || ioctl(readFd_, TIOCMGET, &lines) != 0) return false;
  inputs.dcd = lines & TIOCM_CAR;
  inputs.cts = lines & TIOCM_CTS;
  inputs.dsr = lines & TIOCM_DSR;
  inputs.ri = lines & TIOCM_RNG;
  return true;
}

void DescriptorEndpoint::SetModemOutputs(bool dtr, bool rts) {
  bool drop = dtr_ && !dtr;
  dtr_ = dtr;
  if (modemLines_) {
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on) ioctl(readFd_, TIOCMBIS, &on);
    if (off) ioctl(readFd_, TIOCMBIC, &off);
  } else if (drop && !hungUp_) {
    Shutdown();
  }
}

void DescriptorEndpoint::Shutdown() {
  if (socket_) {
    shutdown(readFd_, SHUT_RDWR);
  } else {
    // Closing our ends lets the peer see end of file; /dev/null takes the descriptor numbers so
    // that nothing opened later gets them (0 and 1 above all).
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    PutBack();
    for (int fd : {readFd_, writeFd_}) {
      if (null >= 0) {
        dup2(null, fd);
      } else {
        close(fd);
      }
    }
    if (null >= 0) close(null);
  }
  HangUp();
}

void DescriptorEndpoint::SetBreak(bool on) {
  if (modemLines_) ioctl(readFd_, on ? TIOCSBRK : TIOCCBRK);
}

uint32_t DescriptorEndpoint::NativeRate() {
  termios settings;
  if (!modemLines_ || tcgetattr(readFd_, &settings) != 0) return 0;
  speed_t speed = cfgetospeed(&settings);
  for (const RateEntry& entry : kRates)
    if (entry.speed == speed) return entry.rate;
  return 0;
}

}  // namespace qv::host
