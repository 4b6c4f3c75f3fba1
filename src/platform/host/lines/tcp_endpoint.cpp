#include "platform/host/lines/tcp_endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host/lines/hang_up_signal.h"
#include "platform/host/messages.h"
#include "platform/host/signals.h"

namespace qv::host {

TcpEndpoint::TcpEndpoint(std::string host, std::string port, bool listen, std::string name, Poller* poller)
    : DescriptorEndpoint(-1, -1, true, poller),
      host_(std::move(host)),
      port_(std::move(port)),
      listen_(listen),
      name_(std::move(name)) {}

bool TcpEndpoint::Connect() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = listen_ ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found); rc != 0) {
    Tell(name_ + ": " + host_ + ":" + port_ + ": " + gai_strerror(rc));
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
    const int error = errno;
    Tell(name_ + ": " + (listen_ ? "cannot listen on " : "cannot connect to ") + host_ + ":" + port_ + ": " +
         std::strerror(error));
    return false;
  }
  if (listen_) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    char port[NI_MAXSERV] = "";
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, nullptr, 0, port, sizeof port, NI_NUMERICSERV);
    Tell(name_ + " listening on " + host_ + ":" + port + "; connect with: telnet " + host_ + " " + port);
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
      Tell(name_ + ": no caller: " + std::strerror(error));
      return false;
    }
    fd = caller;
  }
  readFd_ = writeFd_ = fd;
  return true;
}

}  // namespace qv::host
