// The CPU time of the door idling at its menu for 10 seconds with no terminal, beside the same
// with watchers attached that read everything the door sends: the built door on the demo board
// (local caller). The time reported is the door's CPU time over the 10 s; the goal is well
// under 0.1% of a core (10 ms) either way.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/watch/watch_server.h"
#include "testkit/door_process.h"

namespace {

using namespace std::chrono;

// Reads and drops what the watchers get, for the given time.
void WatchFor(const std::vector<int>& watchers, milliseconds time) {
  auto end = steady_clock::now() + time;
  std::vector<pollfd> fds;
  for (int fd : watchers) fds.push_back(pollfd{fd, POLLIN, 0});
  char buffer[65536];
  while (steady_clock::now() < end) {
    int wait = static_cast<int>(duration_cast<milliseconds>(end - steady_clock::now()).count());
    if (poll(fds.data(), fds.size(), std::max(wait, 0)) <= 0) continue;
    for (pollfd& p : fds)
      if (p.revents & POLLIN) (void)!recv(p.fd, buffer, sizeof buffer, 0);
  }
}

void BM_IdleAtMenuWithWatchers(benchmark::State& state) {
  const std::string build = std::filesystem::path(QV_DOOR_PATH).parent_path().string();
  qv::testkit::DemoBoard board(QV_SOURCE_DIR, build, 0);
  if (!board.Tool("set " + board.DropFile() + " localFlag=1")) state.SkipWithError("no demo board");
  const std::string socket = board.dir / "watch/node0.sock";
  for (auto _ : state) {
    auto door = board.Start(QV_DOOR_PATH, "");
    for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i) poll(nullptr, 0, 10);
    std::vector<int> watchers;
    for (int i = 0; i < state.range(0); ++i) watchers.push_back(qv::host::ConnectWatchSocket(socket));
    if (std::count(watchers.begin(), watchers.end(), -1) > 0) {
      state.SkipWithError("cannot attach a watcher");
      break;
    }
    WatchFor(watchers, seconds(1));  // the first frames and the menu drawn
    double before = door->CpuSeconds();
    WatchFor(watchers, seconds(10));
    double cpu = door->CpuSeconds() - before;
    for (int fd : watchers) close(fd);
    state.SetIterationTime(cpu);
    state.counters["cpu_s"] = cpu;
    state.counters["core_percent"] = cpu / 10 * 100;
    if (door->Wait(milliseconds(0)) != -1) state.SkipWithError("the door ended while it should idle");
  }
}
BENCHMARK(BM_IdleAtMenuWithWatchers)
    ->ArgName("watchers")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
