/*
 * Serves a node's screen to local watchers over a Unix socket and feeds their keys into the
 * machine's keyboard. Open() prepares the directory and registers the server as an idle device;
 * BeforeIdle() starts listening once the node is known, and later sends a frame when the screen,
 * the beeps or the view changed. Poller callbacks accept connections, drain pending output and
 * read keys. Send(), Flush() and ReadKeys() can end in Drop(), which destroys the Watcher, so
 * after them a caller has to look the watcher up again by its descriptor.
 */
#include "platform/host/watch/watch_server.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/messages.h"
#include "platform/host/watch/watch_frame.h"

namespace qv::host {
namespace {

constexpr std::size_t kKeyReadBytes = 256;

// "sam (uid 1000)", or the number alone for a user the system does not name.
std::string UserOf(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return number;
  return std::string(found->pw_name) + " (" + number + ")";
}

std::string Watching(std::size_t watchers) { return std::to_string(watchers) + " watching"; }

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // sun_path also holds the final zero: with Linux's 108 bytes a path of 107 fits and one of 108
  // does not.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int ConnectWatchSocket(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string WatchDirectory(const Config& config) {
  if (config.watchDir == "none") return "";
  if (!config.watchDir.empty()) return config.watchDir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is passed over; the fallback carries the user id, as in /tmp/quorvelin-1000,
  // so that users do not share a directory.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/quorvelin";
  return "/tmp/quorvelin-" + std::to_string(getuid());
}

std::string WatchSocketPath(const std::string& directory, int node) {
  return directory + "/node" + std::to_string(node) + ".sock";
}

bool WatcherAllowed(uid_t peer, uid_t own) { return peer == own || peer == 0; }

WatchServer::WatchServer(Machine& machine, Poller& poller, std::string directory, bool attendsConsole)
    : machine_(machine), poller_(poller), directory_(std::move(directory)), attendsConsole_(attendsConsole) {}

std::unique_ptr<WatchServer> WatchServer::Open(Machine& machine, Poller& poller, const std::string& directory,
                                               bool attendsConsole, std::string& error) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make the watch directory " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  // Never a directory someone else made, nor one others can reach.
  struct stat info;
  // mkdir() lets an existing entry pass with EEXIST, so what stands at the path, and whose it is,
  // is settled here.
  if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    error = "the watch directory " + directory + " is not a directory of this user";
    return nullptr;
  }
  if ((info.st_mode & 0777) != 0700 && chmod(directory.c_str(), 0700) != 0) {
    error = "cannot make the watch directory " + directory + " private";
    return nullptr;
  }
  std::unique_ptr<WatchServer> server(new WatchServer(machine, poller, directory, attendsConsole));
  machine.AddIdleDevice(server.get());
  return server;
}

// Leaves the idle list first, so the machine no longer holds this pointer. The socket file is
// removed only if this server listens: when Listen() gave way to another door, the path belongs to
// that one.
WatchServer::~WatchServer() {
  machine_.RemoveIdleDevice(this);
  while (!watchers_.empty()) Drop(watchers_.back()->fd);
  if (listenFd_ >= 0) {
    poller_.Remove(listenId_);
    close(listenFd_);
    unlink(path_.c_str());
  }
}

void WatchServer::Listen(int node) {
  std::string path = WatchSocketPath(directory_, node);
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    Tell("the watch socket " + path + " is a path too long");
    return;
  }
  // Someone answers on the socket: another door of the same node is live there.
  if (int other = ConnectWatchSocket(path); other >= 0) {
    close(other);
    Tell("another door of node " + std::to_string(node) + " is watched at " + path);
    return;
  }
  // bind() fails on a path that exists, even when no process listens there any more.
  unlink(path.c_str());  // one a door that ended without its clean-up left
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The directory is 0700, so the socket is nobody else's while its mode is set.
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    Tell("cannot listen for watchers at " + path + ": " + std::strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  listenFd_ = fd;
  path_ = path;
  listenId_ = poller_.Add(fd, POLLIN, [this](short) { Accept(); });
}

void WatchServer::Accept() {
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !WatcherAllowed(peer.uid, geteuid())) {
      close(fd);
      continue;
    }
    if (watchers_.empty() && attendsConsole_) AttendSysopConsole(true);
    auto watcher = std::make_unique<Watcher>();
    watcher->fd = fd;
    watcher->user = UserOf(peer.uid);
    Tell("a watcher attached: " + watcher->user + "; " + Watching(watchers_.size() + 1));
    watcher->pollId = poller_.Add(fd, POLLIN, [this, fd](short revents) {
      Watcher* w = Find(fd);
      if (w == nullptr) return;
      if (revents & POLLOUT) Flush(*w);
      // Flush() may have dropped the watcher, so it is looked up anew before its keys are read.
      if ((w = Find(fd)) != nullptr && (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) ReadKeys(*w);
    });
    // The Watcher lives on the heap, so this reference outlasts the move into the list, though not
    // a Drop() inside Send(); hence the Find() before the frame is sent.
    Watcher& w = *watcher;
    watchers_.push_back(std::move(watcher));
    SysopView view;
    MakeSysopView(view);
    Send(w, Message(kInfoMessage, EncodeInfo(view.node.value_or(0), view.caller, view.minutesLeft)));
    if (Find(fd) != nullptr) Send(w, CurrentFrame());
  }
}

std::string WatchServer::CurrentFrame() {
  SysopView view;
  bool hasView = MakeSysopView(view);
  return Message(kFrameMessage, EncodeFrame(machine_.screen(), hasView ? &view : nullptr));
}

void WatchServer::BeforeIdle() {
  // The socket once the door knows its node, which the console's view says.
  if (!listenTried_) {
    SysopView view;
    if (MakeSysopView(view) && view.node) {
      // Set before Listen(), so a failure there is reported once and not tried again at each idle.
      listenTried_ = true;
      Listen(*view.node);
    }
  }
  if (watchers_.empty()) return;
  // Keys held back by a full keyboard are taken here: Watch() stops asking for input while a whole
  // key waits, so no input event would bring them in.
  for (const auto& w : watchers_)
    if (w->keys.size() >= kKeyBytes) TakeKeys(*w);  // takes no watcher away
  TextScreen& pc = machine_.screen();
  SysopView view;
  MakeSysopView(view);
  if (pc.Changes() == sentChanges_ && pc.Beeps() == sentBeeps_ && view == sentView_) return;
  sentChanges_ = pc.Changes();
  sentBeeps_ = pc.Beeps();
  sentView_ = std::move(view);
  std::string frame = Message(kFrameMessage, EncodeFrame(pc, &sentView_));
  // Send() can drop a watcher and so change watchers_, which would break a loop running over it;
  // the descriptors are copied first and looked up one by one.
  std::vector<int> fds;
  for (const auto& w : watchers_) fds.push_back(w->fd);
  for (int fd : fds)
    if (Watcher* w = Find(fd)) Send(*w, frame);
}

// At most one message waits per watcher, so a slow one builds up no queue. If three frames come
// while one is pending, all three are skipped and Flush() sends a single current frame afterwards.
void WatchServer::Send(Watcher& watcher, const std::string& message) {
  if (!watcher.pending.empty()) {
    watcher.missed = true;  // still busy with an older one: this one is left out
    return;
  }
  watcher.pending = message;
  Flush(watcher);
}

void WatchServer::Flush(Watcher& watcher) {
  while (!watcher.pending.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE, which by default ends
    // the process.
    ssize_t n = send(watcher.fd, watcher.pending.data(), watcher.pending.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Watch(watcher);
      return;
    }
    if (n <= 0) {
      Drop(watcher.fd);
      return;
    }
    watcher.pending.erase(0, static_cast<std::size_t>(n));
  }
  // With pending empty this stops asking for POLLOUT, which a writable socket would otherwise
  // report again and again.
  Watch(watcher);
  if (watcher.missed) {
    watcher.missed = false;
    Send(watcher, CurrentFrame());
  }
}

void WatchServer::ReadKeys(Watcher& watcher) {
  char buffer[kKeyReadBytes];
  ssize_t n = recv(watcher.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Drop(watcher.fd);
    return;
  }
  watcher.keys.append(buffer, static_cast<std::size_t>(n));
  TakeKeys(watcher);
}

void WatchServer::TakeKeys(Watcher& watcher) {
  std::size_t taken = 0;
  // With 8 bytes and room for two keys or more, 6 are taken and 2 stay until the third byte of
  // their key arrives; with a full keyboard all 8 stay.
  for (; watcher.keys.size() - taken >= kKeyBytes && !machine_.keyboard().Full(); taken += kKeyBytes) {
    const char* k = watcher.keys.data() + taken;
    machine_.keyboard().Push(BiosKey{static_cast<uint8_t>(k[0]), static_cast<uint8_t>(k[1])},
                             static_cast<uint8_t>(k[2]));
  }
  watcher.keys.erase(0, taken);
  Watch(watcher);
}

void WatchServer::Watch(Watcher& watcher) {
  // Not asking for input while a whole key waits limits what keys gathers and leaves the rest in
  // the socket.
  short events = watcher.keys.size() >= kKeyBytes ? 0 : POLLIN;
  if (!watcher.pending.empty()) events |= POLLOUT;
  poller_.Modify(watcher.pollId, events);
}

WatchServer::Watcher* WatchServer::Find(int fd) {
  for (auto& w : watchers_)
    if (w->fd == fd) return w.get();
  return nullptr;
}

void WatchServer::Drop(int fd) {
  auto it = std::find_if(watchers_.begin(), watchers_.end(), [fd](const auto& w) { return w->fd == fd; });
  if (it == watchers_.end()) return;
  poller_.Remove((*it)->pollId);
  close(fd);
  // Copied because erase() destroys the Watcher before the message names its user.
  const std::string user = (*it)->user;
  watchers_.erase(it);
  Tell("the watcher " + user + " left; " + Watching(watchers_.size()));
  if (watchers_.empty() && attendsConsole_) AttendSysopConsole(false);
}

}  // namespace qv::host
