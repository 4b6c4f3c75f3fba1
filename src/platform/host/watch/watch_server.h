// Watching a node: the door listens on a Unix socket, node<N>.sock in the watch directory (made
// 0700, the socket 0600), for watchers of its own user or root, whether or not a terminal shows
// its console too (a host's pseudo-terminal that nobody reads looks like one). Each gets the PC
// screen and the sysop view whenever they change, and its keys go into the PC's keyboard as the
// local keyboard's. A watcher that does not read never holds the door up: it misses frames
// while its last one is still on its way, then gets the screen as it is then.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/board/config.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "platform/sysop_view.h"

namespace qv::host {

// The watch directory of the configuration: its own, else $XDG_RUNTIME_DIR/quorvelin, else
// /tmp/quorvelin-UID; empty for "none".
std::string WatchDirectory(const Config& config);
// The node's socket in the directory.
std::string WatchSocketPath(const std::string& directory, int node);
// Connects to a watch socket: the descriptor, or -1 when nothing answers there (or the path is
// too long for a socket's address).
int ConnectWatchSocket(const std::string& path);
// A peer the door takes: its own user or root.
bool WatcherAllowed(uid_t peer, uid_t own);

class WatchServer : public IdleDevice {
 public:
  // Makes the directory (0700) if it is missing; null with the reason when the directory is
  // not the user's own. The socket comes once the door knows its node. With attendsConsole a
  // sysop attends the console while a watcher is attached; without, the door's terminal attends
  // it throughout.
  static std::unique_ptr<WatchServer> Open(Machine& machine, Poller& poller, const std::string& directory,
                                           bool attendsConsole, std::string& error);
  ~WatchServer() override;  // the socket goes, the watchers are let go
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  void BeforeIdle() override;
  void AfterIdle() override {}

  int Watchers() const { return static_cast<int>(watchers_.size()); }
  const std::string& SocketPath() const { return path_; }

 private:
  struct Watcher {
    int fd = -1;
    int pollId = 0;
    std::string pending;  // bytes of the last message not yet taken by the socket
    bool missed = false;  // a frame was left out while pending was there
    std::string keys;     // keystrokes the keyboard buffer had no room for, and part of one
    std::string user;     // who watches, for the log: "sam (uid 1000)"
  };

  WatchServer(Machine& machine, Poller& poller, std::string directory, bool attendsConsole);
  void Listen(int node);
  void Accept();
  void Send(Watcher& watcher, const std::string& message);
  void Flush(Watcher& watcher);
  void ReadKeys(Watcher& watcher);
  // Puts the watcher's keystrokes into the keyboard buffer as far as it has room; while some
  // wait, its socket is not read (a paste longer than the buffer is taken as the door reads it).
  void TakeKeys(Watcher& watcher);
  // What the watcher's socket is watched for: its keys unless some wait, room for a message.
  void Watch(Watcher& watcher);
  void Drop(int fd);
  Watcher* Find(int fd);
  std::string CurrentFrame();

  Machine& machine_;
  Poller& poller_;
  std::string directory_;
  bool attendsConsole_;
  std::string path_;
  int listenFd_ = -1;
  int listenId_ = 0;
  bool listenTried_ = false;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  uint64_t sentChanges_ = ~uint64_t{0};
  uint64_t sentBeeps_ = 0;
  SysopView sentView_;
};

}  // namespace qv::host
