// The CPU time of the door idling at its menu for 10 seconds: the built door on the demo board
// (local caller, no console; then with its console on a pseudo-terminal that is read, as a
// sysop's, and on one that nobody reads, as a host's), ended with SIGTERM after 10 s of wall
// time; the time reported is the CPU time (user and system) the door used, the target well
// under 0.1 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The demo board as run-demo makes it: drive C: with TOOLS, TEXT and the host's home VRX.
void MakeBoard(const fs::path& drive) {
  fs::create_directories(drive / "VRX");
  fs::copy(fs::path(QV_SOURCE_DIR) / "demo", drive, fs::copy_options::recursive);
  const std::string tool = (fs::path(QV_DOOR_PATH).parent_path() / "quorvelin-drop").string();
  const std::string demo = std::string(QV_SOURCE_DIR) + "/demo/";
  for (const auto& [ini, file] : {std::pair{"drop.ini", "VRXDOOR.DA0"}, std::pair{"host.ini", "VRXMAIN.CF0"}}) {
    std::string command = "'" + tool + "' make '" + demo + ini + "' '" + (drive / "VRX" / file).string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
}

enum Console { kNoConsole, kReadTerminal, kUnreadTerminal };

void BM_IdleAtMenuFor10s(benchmark::State& state) {
  const auto console = static_cast<Console>(state.range(0));
  qv::testkit::TempDir dir;
  const fs::path drive = dir.path() / "C";
  MakeBoard(drive);
  for (auto _ : state) {
    int master = -1, slave = -1;
    if (console != kNoConsole) {
      winsize size{};
      size.ws_row = 27;
      size.ws_col = 80;
      if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return state.SkipWithError("no pseudo-terminal");
    }
    pid_t door = fork();
    if (door == 0) {
      if (chdir(drive.c_str()) != 0) _exit(127);
      if (slave >= 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        setenv("TERM", "xterm-256color", 1);
      }
      setenv("QUORVELIN_DRIVE_C", drive.c_str(), 1);
      setenv("VRXHOME", "C:\\VRX", 1);
      setenv("QUORVELIN_CONSOLE", console == kNoConsole ? "none" : "auto", 1);
      setenv("QUORVELIN_WATCH", "none", 1);
      unsetenv("QUORVELIN_CONFIG");
      execl(QV_DOOR_PATH, QV_DOOR_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    // The sysop's terminal reads all the door draws; the host's takes only what its buffer holds.
    std::atomic<size_t> drawn{0};
    std::thread reading;
    if (slave >= 0) close(slave);
    if (console == kReadTerminal) {
      reading = std::thread([master, &drawn] {
        char buffer[65536];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) drawn += static_cast<size_t>(got);
      });
    }
    sleep(10);
    int status = 0;
    rusage usage{};
    if (wait4(door, &status, WNOHANG, &usage) == door) {
      state.SkipWithError("the door ended before it had idled 10 s at its menu");
      break;
    }
    kill(door, SIGTERM);
    wait4(door, &status, 0, &usage);
    if (reading.joinable()) reading.join();  // the door's end is the end of the reader's file
    if (master >= 0) close(master);
    double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    state.SetIterationTime(cpu);
    state.counters["cpu_s"] = cpu;
    state.counters["exit_code"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (console == kReadTerminal) state.counters["terminal_bytes"] = static_cast<double>(drawn);
  }
}
BENCHMARK(BM_IdleAtMenuFor10s)
    ->ArgName("console")
    ->Arg(kNoConsole)
    ->Arg(kReadTerminal)
    ->Arg(kUnreadTerminal)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
