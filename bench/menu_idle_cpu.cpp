// The CPU time of the door idling at its menu for 10 seconds: the built door on the demo board
// (local caller, no console), ended with SIGTERM after 10 s of wall time; the time reported is
// the CPU time (user and system) the door used, the target well under 0.1 s.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

void BM_IdleAtMenuFor10s(benchmark::State& state) {
  qv::testkit::TempDir dir;
  const fs::path drive = dir.path() / "C";
  MakeBoard(drive);
  for (auto _ : state) {
    pid_t door = fork();
    if (door == 0) {
      if (chdir(drive.c_str()) != 0) _exit(127);
      setenv("QUORVELIN_DRIVE_C", drive.c_str(), 1);
      setenv("VRXHOME", "C:\\VRX", 1);
      setenv("QUORVELIN_CONSOLE", "none", 1);
      setenv("QUORVELIN_WATCH", "none", 1);
      unsetenv("QUORVELIN_CONFIG");
      execl(QV_DOOR_PATH, QV_DOOR_PATH, static_cast<char*>(nullptr));
      _exit(127);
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
    double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    state.SetIterationTime(cpu);
    state.counters["cpu_s"] = cpu;
    state.counters["exit_code"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}
BENCHMARK(BM_IdleAtMenuFor10s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
