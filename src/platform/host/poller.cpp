#include "platform/host/poller.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace qv::host {
namespace {

int wakeRead = -1;
int wakeWrite = -1;

// What the signals wrote: the wait they end is this one.
void DrainWake() {
  char bytes[64];
  while (read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void InstallSignalWake() {
  int fds[2];
  if (wakeRead >= 0 || pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wakeRead = fds[0];
  wakeWrite = fds[1];
}

void WakeFromSignal() {
  if (wakeWrite < 0) return;
  const int saved = errno;
  // A full pipe wakes the wait already.
  [[maybe_unused]] ssize_t written = write(wakeWrite, "", 1);
  errno = saved;
}

int Poller::Add(int fd, short events, Callback callback) {
  int id = nextId_++;
  entries_.push_back(Entry{id, fd, events, std::move(callback)});
  return id;
}

Poller::Entry* Poller::Find(int id) {
  for (Entry& entry : entries_)
    if (entry.id == id) return &entry;
  return nullptr;
}

void Poller::Modify(int id, short events) {
  if (Entry* entry = Find(id)) entry->events = events;
}

void Poller::Remove(int id) {
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void Poller::Wait(int64_t timeoutMicros) {
  std::vector<pollfd>& fds = fds_;
  std::vector<int>& ids = ids_;
  fds.clear();
  ids.clear();
  for (const Entry& entry : entries_) {
    fds.push_back(pollfd{entry.fd, entry.events, 0});
    ids.push_back(entry.id);
  }
  if (wakeRead >= 0) {
    fds.push_back(pollfd{wakeRead, POLLIN, 0});
    ids.push_back(0);  // no entry has id 0
  }

  timespec timeout;
  timespec* bound = nullptr;
  if (timeoutMicros >= 0) {
    timeout.tv_sec = static_cast<time_t>(timeoutMicros / 1000000);
    timeout.tv_nsec = static_cast<long>(timeoutMicros % 1000000 * 1000);
    bound = &timeout;
  }
  int ready = ppoll(fds.data(), fds.size(), bound, nullptr);
  if (ready < 0) {
    // A signal ends the wait: its flag is acted on after the idle call, not a second later.
    if (errno == EINTR) {
      if (wakeRead >= 0) DrainWake();
      return;
    }
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  if (ready == 0) return;
  if (wakeRead >= 0 && fds.back().revents != 0) DrainWake();

  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    Entry* entry = Find(ids[i]);
    if (entry == nullptr) continue;       // removed by an earlier callback
    Callback callback = entry->callback;  // the callback may remove its own entry
    callback(fds[i].revents);
  }
}

}  // namespace qv::host
