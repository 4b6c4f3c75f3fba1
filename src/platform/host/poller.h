// The host's one poll() loop: the console and the line endpoints register their descriptors
// here, and the software PC's idle call waits in Wait() until one of them has something or the
// next deadline comes. A signal ends the wait under way, or the next one at once (WakeTheWait).
#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/machine/host_services.h"

namespace qv::host {

// For the door's signal handlers (async-signal-safe): ends the wait under way, or, when none is
// under way, the next one at once. So a signal that comes between the look at its flag and the
// sleep is acted on at once, however long the sleep was to be.
void WakeTheWait();

class Poller : public HostWait {
 public:
  Poller();

  // Runs with the events poll() reported for the descriptor (POLLIN, POLLOUT, POLLHUP, ...).
  using Callback = std::function<void(short revents)>;

  // Watches fd for events; returns the id for Modify and Remove. Events 0 watches only for
  // hang-up and errors.
  int Add(int fd, short events, Callback callback);
  void Modify(int id, short events);
  // Safe from inside a callback: a removed entry gets no further callback.
  void Remove(int id);
  bool Empty() const { return entries_.empty(); }

  // One poll() over every registered descriptor, blocking at most timeoutMicros (a negative
  // timeout waits without a bound), then the callbacks of those that are ready. A signal that
  // interrupts the wait ends it, and so does one whose handler woke the wait before it began.
  // Not reentrant: no callback waits.
  void Wait(int64_t timeoutMicros) override;

 private:
  struct Entry {
    int id;
    int fd;
    short events;
    Callback callback;
  };
  Entry* Find(int id);

  std::vector<Entry> entries_;
  // The descriptors of the wait under way, kept so that an idle call allocates nothing and a
  // fault handler's jump out of the wait loses nothing.
  std::vector<pollfd> fds_;
  std::vector<int> ids_;
  int nextId_ = 1;
};

}  // namespace qv::host
