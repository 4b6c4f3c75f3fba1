#include "platform/host/lines/caller_wait.h"

#include <poll.h>

#include <cerrno>

#include "platform/host/lines/hang_up_signal.h"
#include "platform/host/signals.h"

namespace qv::host {
namespace {

std::function<void()>& Pass() {
  static std::function<void()> pass;
  return pass;
}

// The descriptor in the poller for as long as the wait lasts, also when a pass ends the program.
struct Watched {
  Poller& poller;
  int id;
  Watched(Poller& p, int fd, short events, bool& ready)
      : poller(p), id(p.Add(fd, events, [&ready](short) { ready = true; })) {}
  ~Watched() { poller.Remove(id); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
};

}  // namespace

void SetCallerWaitPass(std::function<void()> pass) { Pass() = std::move(pass); }

bool WaitForCaller(Poller* poller, int fd, short events) {
  if (Pass() && poller != nullptr) {
    bool ready = false;
    Watched watched(*poller, fd, events, ready);
    while (!ready && !HangUpSignalled()) Pass()();
    return ready;
  }
  // The signal handlers restart what they interrupt, but never a poll().
  for (;;) {
    pollfd waiting{fd, events, 0};
    if (poll(&waiting, 1, -1) > 0) return true;
    if (errno != EINTR || EndRequested() || HangUpSignalled()) return false;
  }
}

}  // namespace qv::host
