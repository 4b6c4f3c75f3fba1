/*
 * Makes a pseudo-terminal when the line connects, prints the slave's name and sets the master as
 * both descriptors of the base class. The slave opened here is held until Arrived or the
 * destructor closes it.
 */
#include "platform/host/lines/pty_endpoint.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host/messages.h"

namespace qv::host {

PtyEndpoint::PtyEndpoint(std::string name, Poller* poller)
    : DescriptorEndpoint(-1, -1, true, poller), name_(std::move(name)) {}

PtyEndpoint::~PtyEndpoint() {
  if (slave_ >= 0) close(slave_);
}

bool PtyEndpoint::Connect() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    // errno is saved before Tell or close can change it.
    const int error = errno;
    Tell(name_ + ": cannot make a pseudo-terminal: " + std::strerror(error));
    if (master >= 0) close(master);
    return false;
  }
  const char* path = ptsname(master);
  slave_ = path ? open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave_ >= 0) {
    termios raw;
    if (tcgetattr(slave_, &raw) == 0) {
      // Without raw mode the terminal would echo the door's output back to it as input and alter
      // line ends.
      cfmakeraw(&raw);
      tcsetattr(slave_, TCSANOW, &raw);
    }
  }
  Tell(name_ + " is " + (path ? path : "?"));
  readFd_ = writeFd_ = master;
  return true;
}

void PtyEndpoint::Arrived() {
  if (slave_ >= 0) {
    close(slave_);
    slave_ = -1;
  }
}

}  // namespace qv::host
