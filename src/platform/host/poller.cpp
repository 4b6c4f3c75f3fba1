#include "platform/host/poller.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace qv::host {
namespace {

// The wake-up of every poller in the process, made with the first: a count that a handler
// raises and the wait that sees it takes back to 0.
int wakeFd = -1;

}  // namespace

void WakeTheWait() {
  if (wakeFd < 0) return;
  const int saved = errno;
  const uint64_t one = 1;
  (void)!write(wakeFd, &one, sizeof one);
  errno = saved;
}

Poller::Poller() {
  if (wakeFd < 0) wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
  if (wakeFd >= 0) {
    fds.push_back(pollfd{wakeFd, POLLIN, 0});
    ids.push_back(0);  // no entry has id 0
  }
  for (const Entry& entry : entries_) {
    fds.push_back(pollfd{entry.fd, entry.events, 0});
    ids.push_back(entry.id);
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
    // A signal ends the wait: its flag is acted on after the idle call. Its handler's wake-up
    // is taken back, so that it does not end the next wait as well.
    if (errno == EINTR) {
      uint64_t count;
      if (wakeFd >= 0) (void)!read(wakeFd, &count, sizeof count);
      return;
    }
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  if (ready == 0) return;

  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == wakeFd && ids[i] == 0) {
      uint64_t count;
      (void)!read(wakeFd, &count, sizeof count);  // woken: the signal's flag is acted on next
      continue;
    }
    Entry* entry = Find(ids[i]);
    if (entry == nullptr) continue;       // removed by an earlier callback
    Callback callback = entry->callback;  // the callback may remove its own entry
    callback(fds[i].revents);
  }
}

}  // namespace qv::host
