/*
 * Makes the TCP connection of a line, by connecting out or by listening for one caller. Connect
 * tries the addresses found in order until one connects or listens, waits in WaitForCaller where
 * time may pass, and sets both descriptors of the base class to the connection. Until then a
 * Socket owns the descriptor, so an early return closes it, and each failure is told before false
 * is returned.
 */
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

#include "platform/host/lines/caller_wait.h"
#include "platform/host/messages.h"

namespace qv::host {

TcpEndpoint::TcpEndpoint(std::string host, std::string port, bool listen, std::string name, Poller* poller)
    : DescriptorEndpoint(-1, -1, true, poller),
      host_(std::move(host)),
      port_(std::move(port)),
      listen_(listen),
      name_(std::move(name)) {}

namespace {

// A socket closed at the end of its scope unless it was kept, also when the wait for the caller
// ends the program.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  // Hands the descriptor over and leaves -1, which the address loop also takes as a sign to try
  // the next address.
  int Keep() { return std::exchange(fd, -1); }
};

// "127.0.0.1 port 41234": where the caller came from.
std::string PeerOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // The question marks stay when the peer cannot be named, as when the caller has already gone.
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  return std::string(host) + " port " + port;
}

}  // namespace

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
  Socket socket;
  int error = 0;
  bool hungUp = false;
  for (addrinfo* at = found; at != nullptr && socket.fd < 0 && !hungUp; at = at->ai_next) {
    // Only a connecting socket is non-blocking, so that connect can return with EINPROGRESS and
    // leave the waiting to WaitForCaller.
    socket.fd =
        ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | (listen_ ? 0 : SOCK_NONBLOCK), at->ai_protocol);
    if (socket.fd < 0) continue;
    bool ok;
    if (listen_) {
      int on = 1;
      // Lets the door listen again at once on a port where connections of an earlier run linger in
      // TIME_WAIT.
      setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      ok = bind(socket.fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(socket.fd, 1) == 0;
    } else {
      // A connection that takes its time is waited for as a caller is, the console live.
      ok = connect(socket.fd, at->ai_addr, at->ai_addrlen) == 0;
      if (!ok && errno == EINPROGRESS) {
        hungUp = !WaitForCaller(poller(), socket.fd, POLLOUT);
        // A writable socket shows only that the attempt is over; SO_ERROR tells how it ended. Its
        // value goes into errno, where the branch below looks for any failure.
        socklen_t length = sizeof error;
        ok = !hungUp && getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        if (error != 0) errno = error;
      }
    }
    if (!ok) {
      error = errno;
      close(socket.Keep());
    }
  }
  freeaddrinfo(found);
  if (hungUp) {
    Tell(name_ + ": no connection to " + host_ + ":" + port_ + ": the line was hung up (SIGHUP) meanwhile");
    return false;
  }
  if (socket.fd < 0) {
    Tell(name_ + ": " + (listen_ ? "cannot listen on " : "cannot connect to ") + host_ + ":" + port_ + ": " +
         std::strerror(error));
    return false;
  }
  if (listen_) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // With port 0 the system picks a free port, so the socket is asked for the number the caller
    // must dial.
    getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length);
    char port[NI_MAXSERV] = "";
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, nullptr, 0, port, sizeof port, NI_NUMERICSERV);
    Tell(name_ + " listening on " + host_ + ":" + port + "; connect with: telnet " + host_ + " " + port);
    if (!WaitForCaller(poller(), socket.fd, POLLIN)) {
      Tell(name_ + ": no caller came: the line was hung up (SIGHUP) meanwhile");
      return false;
    }
    int caller = accept4(socket.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) {
      error = errno;
      Tell(name_ + ": no caller: " + std::strerror(error));
      return false;
    }
    Tell(name_ + ": a caller from " + PeerOf(caller));
    // The listening socket closes on return, so one caller is taken and no more.
    readFd_ = writeFd_ = caller;
    return true;
  }
  readFd_ = writeFd_ = socket.Keep();
  return true;
}

}  // namespace qv::host
