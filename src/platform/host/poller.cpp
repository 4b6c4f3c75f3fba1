#include "platform/host/poller.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace qv::host {
namespace {
int64_t MonotonicMicros() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
}  // namespace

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
  // Kept between calls: no allocation per idle call, and nothing to lose when a fault handler
  // jumps out of the wait.
  std::vector<pollfd>& fds = fds_;
  std::vector<int>& ids = ids_;
  fds.clear();
  ids.clear();
  for (const Entry& entry : entries_) {
    fds.push_back(pollfd{entry.fd, entry.events, 0});
    ids.push_back(entry.id);
  }

  const int64_t deadline = timeoutMicros < 0 ? -1 : MonotonicMicros() + timeoutMicros;
  int ready;
  for (;;) {
    timespec timeout;
    timespec* bound = nullptr;
    if (deadline >= 0) {
      int64_t left = deadline - MonotonicMicros();
      if (left < 0) left = 0;
      timeout.tv_sec = static_cast<time_t>(left / 1000000);
      timeout.tv_nsec = static_cast<long>(left % 1000000 * 1000);
      bound = &timeout;
    }
    ready = ppoll(fds.data(), fds.size(), bound, nullptr);
    if (ready >= 0) break;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
  if (ready == 0) return;

  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    Entry* entry = Find(ids[i]);
    if (entry == nullptr) continue;       // removed by an earlier callback
    Callback callback = entry->callback;  // the callback may remove its own entry
    callback(fds[i].revents);
  }
}

}  // namespace qv::host
