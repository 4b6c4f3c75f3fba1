// quorvelin-console: watches a node whose door runs with no terminal (under a host), drawing
// its PC screen and sysop status bar in this terminal as the door's own console does, and
// sending this terminal's keys to it as the sysop's local keyboard.
//
//   quorvelin-console [list]        the nodes that can be watched: node, caller, minutes left
//   quorvelin-console NODE          attach to a node; Ctrl-] or Ctrl-C detaches
//
// The watch directory is the door's ([console] watch, QUORVELIN_WATCH, else the default).
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/board/config.h"
#include "platform/host/clock.h"
#include "platform/host/console/console.h"
#include "platform/host/poller.h"
#include "platform/host/watch/watch_frame.h"
#include "platform/host/watch/watch_server.h"

extern char** environ;

namespace {

using namespace qv::host;

constexpr int kListWaitMs = 1000;
constexpr uint8_t kDetachKey = 29;  // Ctrl-]

// The first whole message from fd within waitMs; false when none came.
bool ReadMessage(int fd, std::string& buffer, std::string& message, int waitMs) {
  for (;;) {
    long whole = WholeMessage(buffer);
    if (whole < 0) return false;
    if (whole > 0) {
      message = buffer.substr(0, static_cast<std::size_t>(whole));
      buffer.erase(0, static_cast<std::size_t>(whole));
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char chunk[16384];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Node numbers of the sockets in the directory, in order.
std::vector<int> Nodes(const std::string& directory) {
  std::vector<int> nodes;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return nodes;
  while (dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!name.starts_with("node") || !name.ends_with(".sock")) continue;
    std::string_view digits = name.substr(4, name.size() - 9);
    int node = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), node);
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) nodes.push_back(node);
  }
  closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

int List(const std::string& directory) {
  std::printf("%-6s %-30s %s\n", "NODE", "CALLER", "MINUTES LEFT");
  int shown = 0;
  for (int node : Nodes(directory)) {
    int fd = ConnectWatchSocket(WatchSocketPath(directory, node));
    if (fd < 0) continue;  // a socket left behind by a door that has gone
    std::string buffer, message;
    if (ReadMessage(fd, buffer, message, kListWaitMs) && message[0] == kInfoMessage) {
      std::string info = message.substr(kMessageHeader);
      std::size_t tab1 = info.find('\t'), tab2 = info.rfind('\t');
      if (tab1 != std::string::npos && tab2 > tab1) {
        std::printf("%-6s %-30s %s\n", info.substr(0, tab1).c_str(), info.substr(tab1 + 1, tab2 - tab1 - 1).c_str(),
                    info.substr(tab2 + 1).c_str());
        ++shown;
      }
    }
    close(fd);
  }
  if (shown == 0) std::printf("(no node can be watched in %s)\n", directory.c_str());
  return 0;
}

WatchedView watched;

void WatchedViewMaker(qv::SysopView& view) { view = watched.view; }

int Attach(const std::string& directory, int node, const Config& config) {
  std::string path = WatchSocketPath(directory, node);
  int fd = ConnectWatchSocket(path);
  if (fd < 0) {
    std::fprintf(stderr, "quorvelin-console: node %d cannot be watched (%s): %s\n", node, path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  LinuxClock clock;
  Poller poller;
  qv::Machine machine(clock, poller);
  qv::InstallSysopView(WatchedViewMaker);
  std::string error;
  std::unique_ptr<Console> console = Console::Open(machine, poller, 0, 1, config.escapeMs, error);
  if (!console) {
    std::fprintf(stderr, "quorvelin-console: %s\n", error.c_str());
    return 1;
  }
  std::string buffer;
  bool doorGone = false, gotFrame = false;
  poller.Add(fd, POLLIN, [&](short) {
    char chunk[16384];
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      doorGone = true;
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (long whole; (whole = WholeMessage(buffer)) != 0;) {
      if (whole < 0) {
        doorGone = true;  // not a door's bytes
        return;
      }
      std::string_view message(buffer.data(), static_cast<std::size_t>(whole));
      if (message[0] == kFrameMessage && DecodeFrame(message.substr(kMessageHeader), machine.screen(), watched))
        gotFrame = true;
      buffer.erase(0, static_cast<std::size_t>(whole));
    }
  });
  qv::KeyboardBuffer& keyboard = machine.keyboard();
  bool detached = false;
  while (!doorGone && !detached) {
    console->BeforeIdle();  // draws, and takes in the rest of a paste the key buffer had no room for
    if (!keyboard.KeyWaiting()) poller.Wait(-1);
    if (keyboard.TakeBreak()) detached = true;
    while (!detached && keyboard.KeyWaiting()) {
      qv::BiosKey key = keyboard.ReadKey();
      if (key.character == kDetachKey) {
        detached = true;
        break;
      }
      char bytes[kKeyBytes] = {static_cast<char>(key.character), static_cast<char>(key.scanCode),
                               static_cast<char>(keyboard.ShiftFlags())};
      if (send(fd, bytes, sizeof bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof bytes)) doorGone = true;
    }
  }
  console.reset();
  close(fd);
  std::printf(doorGone ? "quorvelin-console: node %d has ended\n" : "quorvelin-console: detached from node %d\n", node);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: quorvelin-console [list]   the nodes that can be watched\n"
               "       quorvelin-console NODE     watch a node (Ctrl-] or Ctrl-C detaches)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  std::string error;
  if (!LoadConfig(environ, config, error)) {
    std::fprintf(stderr, "quorvelin-console: %s\n", error.c_str());
    return 1;
  }
  std::string directory = WatchDirectory(config);
  if (directory.empty()) {
    std::fprintf(stderr, "quorvelin-console: watching is off ([console] watch = none)\n");
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || (args.size() == 1 && args[0] == "list")) return List(directory);
  int node = 0;
  if (args.size() == 1) {
    auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), node);
    if (ec == std::errc() && end == args[0].data() + args[0].size() && node >= 0)
      return Attach(directory, node, config);
  }
  return Usage();
}
