// What a board with many nodes pays for the built door, each caller on a TCP socket the host
// hands over as descriptor 3 (COM1 on fd:3, the UART driver, no local console):
// - one door at its menu: exec to the caller's first byte and to the whole menu, then over 10 s
//   idle its wake-ups a second (voluntary context switches), CPU share, peak RSS, PSS and private
//   dirty memory (what each further door costs); the same for a telnet caller (fd:3+telnet) who
//   answers the door's negotiation;
// - the caller's Down arrow to the moved markers' bytes, median and 99th percentile, beside an
//   echo server on the same kind of socket (three bytes in, three bytes back);
// - the board at scale: N doors each with a connected idle caller, the CPU of all of them over
//   30 s as a share of one core, their wake-ups a second in total, their PSS and private dirty
//   memory per door, and (on standard error) both per door mapping by mapping.
// QUORVELIN_BENCH_DOOR names another door program to measure (a build of an earlier version),
// so that before and after can be measured in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/door_process.h"

namespace {

using namespace std::chrono_literals;
using qv::testkit::Caller;
using qv::testkit::DoorProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 30s;
constexpr char kMenuEnd[] = "Pick a bulletin";
constexpr char kMarker = '\xFE';  // the demo board's marker, a square

std::string DoorProgram() {
  const char* door = std::getenv("QUORVELIN_BENCH_DOOR");
  return door != nullptr && *door != '\0' ? door : QV_DOOR_PATH;
}

const std::string kBuildDir = std::filesystem::path(QV_DOOR_PATH).parent_path().string();

// What /proc tells of a running process.
struct ProcessFigures {
  double cpuSeconds = 0;
  uint64_t wakeUps = 0;  // voluntary context switches: each sleep that ended
  double pssKiB = 0;
  double privateDirtyKiB = 0;
  double peakRssKiB = 0;
};

double FieldOf(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name)) return std::strtod(line.c_str() + name.size(), nullptr);
  return 0;
}

ProcessFigures Figures(const DoorProcess& door) {
  ProcessFigures figures;
  const std::string proc = "/proc/" + std::to_string(door.pid());
  figures.cpuSeconds = door.CpuSeconds();
  figures.wakeUps = static_cast<uint64_t>(FieldOf(proc + "/status", "voluntary_ctxt_switches:"));
  figures.peakRssKiB = FieldOf(proc + "/status", "VmHWM:");
  figures.pssKiB = FieldOf(proc + "/smaps_rollup", "Pss:");
  figures.privateDirtyKiB = FieldOf(proc + "/smaps_rollup", "Private_Dirty:");
  return figures;
}

// A door started on its own board (its drop file, as each node of a board has its own) for a
// caller on one end of a TCP pair.
struct Node {
  explicit Node(const std::string& door, const std::string& line = "fd:3") {
    auto [callerFd, hostFd] = qv::testkit::TcpPair();
    caller = std::make_unique<Caller>(callerFd);
    started = Clock::now();
    process = board.Start(door, line, {}, {}, {hostFd});
    close(hostFd);  // the door has its copy; the host's end is the door's alone now
  }
  qv::testkit::DemoBoard board{QV_SOURCE_DIR, kBuildDir, 0};
  std::unique_ptr<Caller> caller;
  std::unique_ptr<DoorProcess> process;
  Clock::time_point started;
};

// The value below which share of the values lie.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// What a telnet client answers to the door's offers (WILL ECHO, WILL SGA, WILL BINARY, DO
// BINARY): DO ECHO, DO SGA, DO BINARY, WILL BINARY.
constexpr char kTelnetAnswers[] = "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00";

void OneIdleDoor(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    Node node(DoorProgram(), line);
    bool first = node.caller->ReadUntil([](const std::string& r) { return !r.empty(); }, kBound);
    if (first && line.ends_with("+telnet")) node.caller->Send(kTelnetAnswers);
    double firstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - node.started).count();
    bool menu = first && node.caller->ReadUntilContains(kMenuEnd, kBound);
    double menuMs = std::chrono::duration<double, std::milli>(Clock::now() - node.started).count();
    if (!menu) {
      state.SkipWithError("the door did not show its menu to the caller");
      return;
    }
    node.caller->ClosedWithin(500ms);  // the door settles into its key wait
    ProcessFigures before = Figures(*node.process);
    auto start = Clock::now();
    node.caller->ClosedWithin(10s);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ProcessFigures after = Figures(*node.process);
    state.SetIterationTime(wall);
    state.counters["first_byte_ms"] = firstByteMs;
    state.counters["menu_ms"] = menuMs;
    state.counters["wakeups_per_s"] = static_cast<double>(after.wakeUps - before.wakeUps) / wall;
    state.counters["cpu_percent"] = (after.cpuSeconds - before.cpuSeconds) / wall * 100;
    state.counters["peak_rss_MB"] = after.peakRssKiB / 1024;
    state.counters["pss_MiB"] = after.pssKiB / 1024;
    state.counters["private_dirty_KiB"] = after.privateDirtyKiB;
    node.caller->Send("\x1b");
    node.process->Wait(5s);
  }
}

void BM_OneIdleDoor(benchmark::State& state) { OneIdleDoor(state, "fd:3"); }
BENCHMARK(BM_OneIdleDoor)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_OneIdleTelnetDoor(benchmark::State& state) { OneIdleDoor(state, "fd:3+telnet"); }
BENCHMARK(BM_OneIdleTelnetDoor)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// An echo server on the host's end of a TCP pair: what a door cannot beat on that socket.
pid_t StartEcho(int fd) {
  pid_t echo = fork();
  if (echo == 0) {
    // Only its own end open, so that it sees the caller's end of file.
    for (int other = 3; other < 4096; ++other)
      if (other != fd) close(other);
    char buffer[256];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0 || write(fd, buffer, static_cast<size_t>(n)) != n) _exit(0);
    }
  }
  return echo;
}

void BM_DownArrowBesideEcho(benchmark::State& state) {
  Node node(DoorProgram());
  if (!node.caller->ReadUntilContains(kMenuEnd, kBound)) {
    state.SkipWithError("the door did not show its menu to the caller");
    return;
  }
  node.caller->ClosedWithin(300ms);
  auto [echoCaller, echoHost] = qv::testkit::TcpPair();
  pid_t echo = StartEcho(echoHost);
  close(echoHost);
  Caller echoSide(echoCaller);
  std::vector<double> door, echoed;
  for (auto _ : state) {
    // The caller waits between keys as a person does, so the door is asleep when each comes.
    node.caller->received.clear();
    auto start = Clock::now();
    node.caller->Send("\x1b[B");
    node.caller->ReadUntil([](const std::string& r) { return std::count(r.begin(), r.end(), kMarker) >= 2; }, kBound);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    door.push_back(seconds * 1e6);
    node.caller->ClosedWithin(20ms);
    echoSide.received.clear();
    start = Clock::now();
    echoSide.Send("\x1b[B");
    echoSide.ReadUntil([](const std::string& r) { return r.size() >= 3; }, kBound);
    echoed.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    echoSide.ClosedWithin(20ms);
  }
  state.counters["door_median_us"] = Percentile(door, 0.5);
  state.counters["door_p99_us"] = Percentile(door, 0.99);
  state.counters["echo_median_us"] = Percentile(echoed, 0.5);
  state.counters["echo_p99_us"] = Percentile(echoed, 0.99);
  echoSide.Close();
  waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_DownArrowBesideEcho)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// What each mapping of a process holds, by a name for it: the file and its permissions, the
// kernel's name ([heap], [stack]), or for an anonymous mapping the mapping before it (a
// library's .bss follows its data).
struct MappingFigures {
  double pssKiB = 0;
  double privateDirtyKiB = 0;
};

void AddMappings(pid_t pid, std::map<std::string, MappingFigures>& mappings) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, name, previous;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset device inode [path]
      std::istringstream header(line);
      std::string range, perms, offset, device, inode, path;
      header >> range >> perms >> offset >> device >> inode;
      std::getline(header >> std::ws, path);
      if (path.empty()) {
        name = "anon after " + previous;
      } else {
        name = std::filesystem::path(path).filename().string() + (path.starts_with("[") ? "" : " " + perms);
        if (!path.starts_with("[")) previous = name;
      }
      continue;
    }
    if (line.starts_with("Pss:")) mappings[name].pssKiB += std::strtod(line.c_str() + 4, nullptr);
    if (line.starts_with("Private_Dirty:")) mappings[name].privateDirtyKiB += std::strtod(line.c_str() + 14, nullptr);
  }
}

void BM_BoardAtScale(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  for (auto _ : state) {
    std::vector<std::unique_ptr<Node>> nodeList;
    for (int i = 0; i < nodes; ++i) nodeList.push_back(std::make_unique<Node>(DoorProgram()));
    for (auto& node : nodeList) {
      if (!node->caller->ReadUntilContains(kMenuEnd, kBound)) {
        std::fprintf(stderr, "%s\n", node->board.DoorOutput().c_str());
        state.SkipWithError("a door did not show its menu to its caller");
        return;
      }
    }
    std::this_thread::sleep_for(1s);  // every door settles into its key wait
    double cpuBefore = 0;
    uint64_t wakeUpsBefore = 0;
    for (auto& node : nodeList) {
      ProcessFigures figures = Figures(*node->process);
      cpuBefore += figures.cpuSeconds;
      wakeUpsBefore += figures.wakeUps;
    }
    auto start = Clock::now();
    std::this_thread::sleep_for(30s);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpuAfter = 0, pssKiB = 0, privateDirtyKiB = 0;
    uint64_t wakeUpsAfter = 0;
    std::map<std::string, MappingFigures> mappings;
    for (auto& node : nodeList) {
      ProcessFigures figures = Figures(*node->process);
      cpuAfter += figures.cpuSeconds;
      wakeUpsAfter += figures.wakeUps;
      pssKiB += figures.pssKiB;
      privateDirtyKiB += figures.privateDirtyKiB;
      AddMappings(node->process->pid(), mappings);
    }
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_core"] = (cpuAfter - cpuBefore) / wall * 100;
    state.counters["wakeups_per_s"] = static_cast<double>(wakeUpsAfter - wakeUpsBefore) / wall;
    state.counters["pss_MiB"] = pssKiB / 1024;
    state.counters["pss_MiB_per_door"] = pssKiB / 1024 / nodes;
    state.counters["private_dirty_KiB_per_door"] = privateDirtyKiB / nodes;
    std::fprintf(stderr, "%d nodes, per door: private dirty KiB, PSS KiB, mapping\n", nodes);
    for (const auto& [name, figures] : mappings)
      if (figures.privateDirtyKiB > 0 || figures.pssKiB / nodes >= 1)
        std::fprintf(stderr, "%8.1f %8.1f  %s\n", figures.privateDirtyKiB / nodes, figures.pssKiB / nodes,
                     name.c_str());
    for (auto& node : nodeList) kill(node->process->pid(), SIGKILL);
  }
}
BENCHMARK(BM_BoardAtScale)
    ->Arg(50)
    ->Arg(200)
    ->Arg(500)
    ->Arg(1000)
    ->ArgName("nodes")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
