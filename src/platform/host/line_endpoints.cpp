#include "platform/host/line_endpoints.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/host/signals.h"
#include "platform/host/telnet_endpoint.h"

namespace qv::host {
namespace {

volatile sig_atomic_t hangUpSignal = 0;
void OnHangUpSignal(int) { hangUpSignal = 1; }

// Answers the flags as they were, to be put back: the descriptor's open file description may be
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

// HOST:PORT, the host possibly in brackets (an IPv6 address).
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  // The last colon divides, so an IPv6 host keeps its own: "[::1]:23" gives "[::1]" and "23", and
  // the brackets come off below.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

class TcpEndpoint : public DescriptorEndpoint {
 public:
  TcpEndpoint(std::string host, std::string port, bool listen, std::string name, Poller* poller)
      : DescriptorEndpoint(-1, -1, true, poller),
        host_(std::move(host)),
        port_(std::move(port)),
        listen_(listen),
        name_(std::move(name)) {}

 protected:
  bool Connect() override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = listen_ ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found); rc != 0) {
      std::fprintf(stderr, "quorvelin: %s: %s:%s: %s\n", name_.c_str(), host_.c_str(), port_.c_str(), gai_strerror(rc));
      return false;
    }
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
      fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
      if (fd < 0) continue;
      bool ok;
      if (listen_) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ok = bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 1) == 0;
      } else {
        ok = connect(fd, at->ai_addr, at->ai_addrlen) == 0;
      }
      if (!ok) {
        close(fd);
        fd = -1;
      }
    }
    freeaddrinfo(found);
    if (fd < 0) {
      std::fprintf(stderr, "quorvelin: %s: %s %s:%s: %s\n", name_.c_str(),
                   listen_ ? "cannot listen on" : "cannot connect to", host_.c_str(), port_.c_str(),
                   std::strerror(errno));
      return false;
    }
    if (listen_) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      char port[NI_MAXSERV] = "";
      getnameinfo(reinterpret_cast<sockaddr*>(&address), length, nullptr, 0, port, sizeof port, NI_NUMERICSERV);
      std::fprintf(stderr, "quorvelin: %s listening on %s:%s\n", name_.c_str(), host_.c_str(), port);
      // A signal that ends the door ends the wait (SIGTERM or Ctrl-Break must not be held up by
      // a caller who never comes); the door then finds no carrier and acts on the signal. The
      // handlers restart an interrupted accept(), so the wait is a poll(), which they never do.
      int caller = -1;
      int error = EINTR;
      for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, -1) > 0) {
          caller = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          error = errno;
          break;
        }
        if (errno != EINTR || EndRequested() || HangUpSignalled()) break;
      }
      close(fd);
      if (caller < 0) {
        std::fprintf(stderr, "quorvelin: %s: no caller: %s\n", name_.c_str(), std::strerror(error));
        return false;
      }
      fd = caller;
    }
    readFd_ = writeFd_ = fd;
    return true;
  }

 private:
  std::string host_, port_;
  bool listen_;
  std::string name_;
};

// A pseudo-terminal: the door holds the master, the caller's program opens the slave. The door
// keeps the slave open itself until the first byte comes, so what it writes before is kept and
// the caller's close is seen as a hang-up only after the caller was there.
class PtyEndpoint : public DescriptorEndpoint {
 public:
  PtyEndpoint(std::string name, Poller* poller) : DescriptorEndpoint(-1, -1, true, poller), name_(std::move(name)) {}
  ~PtyEndpoint() override {
    if (slave_ >= 0) close(slave_);
  }

 protected:
  bool Connect() override {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      std::fprintf(stderr, "quorvelin: %s: cannot make a pseudo-terminal: %s\n", name_.c_str(), std::strerror(errno));
      if (master >= 0) close(master);
      return false;
    }
    const char* path = ptsname(master);
    slave_ = path ? open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave_ >= 0) {
      termios raw;
      if (tcgetattr(slave_, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
      }
    }
    std::fprintf(stderr, "quorvelin: %s is %s\n", name_.c_str(), path ? path : "?");
    readFd_ = writeFd_ = master;
    return true;
  }
  void Arrived() override {
    if (slave_ >= 0) {
      close(slave_);
      slave_ = -1;
    }
  }

 private:
  std::string name_;
  int slave_ = -1;
};

}  // namespace

void InstallHangUpSignal() {
  struct sigaction action {};
  action.sa_handler = OnHangUpSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

bool HangUpSignalled() { return hangUpSignal != 0; }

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
  if (poller_) {
    auto onEvents = [this](short revents) {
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
  ssize_t n;
  do n = read(readFd_, data, size);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    Arrived();
    return static_cast<size_t>(n);
  }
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

std::unique_ptr<LineEndpoint> MakeLineEndpoint(const std::string& description, const std::string& name, Poller* poller,
                                               std::string& error) {
  std::string base = description;
  bool telnet = false;
  if (const std::string suffix = "+telnet"; base.size() > suffix.size() && base.ends_with(suffix)) {
    base.resize(base.size() - suffix.size());
    telnet = true;
  }
  std::unique_ptr<LineEndpoint> endpoint;
  std::string host, port;
  if (base == "stdio") {
    endpoint = std::make_unique<DescriptorEndpoint>(0, 1, false, poller);
  } else if (base == "pty") {
    endpoint = std::make_unique<PtyEndpoint>(name, poller);
  } else if (base.starts_with("fd:")) {
    std::string digits = base.substr(3);
    int fd = -1;
    if (!digits.empty() && digits.size() < 8 && digits.find_first_not_of("0123456789") == std::string::npos)
      fd = std::stoi(digits);
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
      error = name + ": " + description + ": no such open descriptor";
      return nullptr;
    }
    endpoint = std::make_unique<DescriptorEndpoint>(fd, fd, true, poller);
  } else if (base.starts_with("tty:") && base.size() > 4) {
    int fd = open(base.c_str() + 4, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = name + ": " + base.substr(4) + ": " + std::strerror(errno);
      return nullptr;
    }
    endpoint = std::make_unique<DescriptorEndpoint>(fd, fd, true, poller);
  } else if ((base.starts_with("tcp:") || base.starts_with("listen:")) &&
             SplitHostPort(base.substr(base.find(':') + 1), host, port)) {
    endpoint = std::make_unique<TcpEndpoint>(host, port, base.starts_with("listen:"), name, poller);
  } else {
    error = name + ": \"" + description +
            "\" is not a line (tty:DEVICE, fd:N, stdio, tcp:HOST:PORT, listen:HOST:PORT or pty, "
            "optionally followed by +telnet)";
    return nullptr;
  }
  if (telnet) endpoint = std::make_unique<TelnetEndpoint>(std::move(endpoint));
  return endpoint;
}

}  // namespace qv::host
