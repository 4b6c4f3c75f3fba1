// The host's one poll() loop: the console and the line endpoints register their descriptors
// here, and the software PC's idle call waits in Wait() until one of them has something or the
// next deadline comes.
#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/machine/host_services.h"

namespace qv::host {

// A signal's way into the wait: its handler sets a flag that is looked at after the idle call,
// and calls WakeFromSignal (async-signal-safe), which ends the wait under way, or the next one
// when none is, so that a signal that comes between the last look at the flags and the wait is
// not slept through. InstallSignalWake makes the pipe this goes through (once, before the first
// wait; the program makes it only after it has looked at the descriptors the host hands over,
// so that the pipe never takes a number a drop file names); without it WakeFromSignal does
// nothing.
void InstallSignalWake();
void WakeFromSignal();

class Poller : public HostWait {
 public:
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
  // interrupts the wait ends it, and so does one that woke it before it began. Not reentrant:
  // no callback waits.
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
