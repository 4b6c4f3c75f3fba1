// The whole door with a remote caller on a TCP socket (COM1 on tcp:), through the UART driver
// (portDriver 0) and through FOSSIL (portDriver 3):
// - a 1 MiB ANSI bulletin sent to the caller, in bytes per second, against `cat` of the same file
//   into the same kind of socket in the same run (ratio), and as a multiple of a 115,200 bps line
//   (10 bits a byte); the door must never be what limits a caller: at least 1,000 such lines;
//   (door_cpu_share near 1 says the door's own work per byte is what limits it);
// - the CPU the door uses idling at its menu, as a share of one core (target: under 1 %);
// - the time from the caller's Down arrow to the moved marker's bytes arriving (median, target:
//   under 2 ms);
// - a 1 MiB bulletin of block and box art to a caller on a +utf8 line beside the same to a
//   code page 437 caller, in the same run: the door's CPU time per bulletin byte of each (target:
//   UTF-8 at most 25 % more).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/door_process.h"

namespace {

using namespace std::chrono_literals;
using qv::testkit::Caller;
using qv::testkit::DemoBoard;
using qv::testkit::DoorProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 60s;
constexpr double kLineBytesPerSecond = 115200.0 / 10;
constexpr char kBulletinEnd[] = "-- end of the long bulletin --";
constexpr char kMarker = '\xFE';  // the demo board's marker, a square

// The board with a 1 MiB ANSI bulletin as BULL01 (the first row's) and the door started on it,
// its caller connected and at the menu.
struct RemoteSession {
  // art: the bulletin's lines are code page 437 blocks and boxes rather than text; options follow
  // the line ("+utf8").
  explicit RemoteSession(uint8_t portDriver, bool art = false, const std::string& options = "")
      : board(QV_SOURCE_DIR, std::filesystem::path(QV_DOOR_PATH).parent_path().string(), portDriver) {
    std::string bulletin;
    for (int line = 0; bulletin.size() < (1u << 20) - 100; ++line)
      bulletin +=
          "\x1b[1;3" + std::to_string(line % 7 + 1) + "m" +
          (art ? std::string("\xDB\xDB\xB2\xB1\xB0 \xC9\xCD\xCD\xBB \xDC\xDF\xDE\xDD \xC4\xC4\xB3 \xFE ") + "Line " +
                     std::to_string(line) + " \xB0\xB1\xB2\xDB\xDB\xDB\xDB\xB2\xB1\xB0 \xC8\xCD\xCD\xBC"
               : "Line " + std::to_string(line) + " of the long bulletin, in colour, as a board's ANSI art would be.") +
          "\x1b[0m\r\n";
    bulletin += kBulletinEnd;
    bulletinSize = bulletin.size();
    board.dir.Write("C/TOOLS/BULL01.ANS", bulletin);
    door = board.Start(QV_DOOR_PATH, "tcp:127.0.0.1:" + std::to_string(listener.port()) + options);
    int fd = listener.Accept(kBound);
    if (fd >= 0) caller = std::make_unique<Caller>(fd);
    ok = caller != nullptr && caller->ReadUntilContains("Pick a bulletin", kBound);
    // The menu is drawn once the door waits for a key: nothing more comes for a moment.
    if (ok) caller->ClosedWithin(300ms);
    if (ok) caller->received.clear();
  }
  ~RemoteSession() {
    if (caller != nullptr) caller->Send("\x1b");
    if (door != nullptr) door->Wait(5s);
  }

  DemoBoard board;
  qv::testkit::Listener listener;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<Caller> caller;
  size_t bulletinSize = 0;
  bool ok = false;
};

// `cat` of file into one end of a TCP pair, read at the other: bytes per second.
double CatRate(const std::string& file, size_t size) {
  auto [reader, writer] = qv::testkit::TcpPair();
  Caller caller(reader);
  auto start = Clock::now();
  pid_t cat = fork();
  if (cat == 0) {
    dup2(writer, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(writer);
  caller.ReadUntil([&](const std::string& r) { return r.size() >= size; }, kBound);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  waitpid(cat, nullptr, 0);
  return static_cast<double>(caller.received.size()) / seconds;
}

void BM_BulletinToTcpCaller(benchmark::State& state) {
  RemoteSession session(static_cast<uint8_t>(state.range(0)));
  if (!session.ok) {
    state.SkipWithError("the door did not show its menu to the caller");
    return;
  }
  double doorRate = 0, catRate = 0, doorCpu = 0;
  for (auto _ : state) {
    session.caller->received.clear();
    double cpuBefore = session.door->CpuSeconds();
    auto start = Clock::now();
    session.caller->Send("\r");
    bool all = session.caller->ReadUntilContains(kBulletinEnd, kBound);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!all) {
      state.SkipWithError("the bulletin did not arrive");
      return;
    }
    state.SetIterationTime(seconds);
    // The best round of each, so a busy machine's worst moments do not decide.
    doorCpu = (session.door->CpuSeconds() - cpuBefore) / seconds;
    doorRate = std::max(doorRate, static_cast<double>(session.caller->received.size()) / seconds);
    catRate = std::max(catRate, CatRate(session.board.dir / "C/TOOLS/BULL01.ANS", session.bulletinSize));
    // Back to the menu for the next round.
    session.caller->received.clear();
    session.caller->Send(" ");
    session.caller->ReadUntilContains("Pick a bulletin", kBound);
    session.caller->ClosedWithin(300ms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * session.bulletinSize));
  state.counters["door_MBps"] = doorRate / 1e6;
  state.counters["cat_MBps"] = catRate / 1e6;
  state.counters["door_per_cat"] = doorRate / catRate;
  state.counters["lines_115200"] = doorRate / kLineBytesPerSecond;
  state.counters["door_cpu_share"] = doorCpu;  // of one core, while sending
}
BENCHMARK(BM_BulletinToTcpCaller)
    ->Arg(0)
    ->Arg(3)
    ->ArgName("portDriver")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_IdleAtMenuCpu(benchmark::State& state) {
  RemoteSession session(static_cast<uint8_t>(state.range(0)));
  if (!session.ok) {
    state.SkipWithError("the door did not show its menu to the caller");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    double cpuBefore = session.door->CpuSeconds();
    auto start = Clock::now();
    session.caller->ClosedWithin(10s);  // the caller sits and reads nothing for 10 s
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = session.door->CpuSeconds() - cpuBefore;
    state.SetIterationTime(cpu);
    share = cpu / wall;
  }
  state.counters["cpu_percent"] = share * 100;
}
BENCHMARK(BM_IdleAtMenuCpu)
    ->Arg(0)
    ->Arg(3)
    ->ArgName("portDriver")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_DownArrowToMarker(benchmark::State& state) {
  RemoteSession session(static_cast<uint8_t>(state.range(0)));
  if (!session.ok) {
    state.SkipWithError("the door did not show its menu to the caller");
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    session.caller->received.clear();
    auto start = Clock::now();
    session.caller->Send("\x1b[B");
    // The answer erases both markers and writes them on the next row: two marker bytes.
    session.caller->ReadUntil([](const std::string& r) { return std::count(r.begin(), r.end(), kMarker) >= 2; },
                              kBound);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
    session.caller->ClosedWithin(20ms);  // the door back in its key wait
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_DownArrowToMarker)
    ->Arg(0)
    ->Arg(3)
    ->ArgName("portDriver")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The door's CPU seconds for one showing of the bulletin to the session's caller.
double BulletinCpu(RemoteSession& session) {
  session.caller->received.clear();
  double cpuBefore = session.door->CpuSeconds();
  session.caller->Send("\r");
  if (!session.caller->ReadUntilContains(kBulletinEnd, kBound)) return -1;
  double cpu = session.door->CpuSeconds() - cpuBefore;
  session.caller->received.clear();
  session.caller->Send(" ");
  session.caller->ReadUntilContains("Pick a bulletin", kBound);
  session.caller->ClosedWithin(300ms);
  return cpu;
}

void BM_ArtBulletinUtf8BesideCp437(benchmark::State& state) {
  RemoteSession cp437(0, true);
  RemoteSession utf8(0, true, "+utf8");
  if (!cp437.ok || !utf8.ok) {
    state.SkipWithError("the door did not show its menu to the caller");
    return;
  }
  // The best round of each, so a busy machine's worst moments do not decide.
  double cp437Cpu = 1e9, utf8Cpu = 1e9;
  for (auto _ : state) {
    double plain = BulletinCpu(cp437);
    double encoded = BulletinCpu(utf8);
    if (plain < 0 || encoded < 0) {
      state.SkipWithError("the bulletin did not arrive");
      return;
    }
    cp437Cpu = std::min(cp437Cpu, plain);
    utf8Cpu = std::min(utf8Cpu, encoded);
    state.SetIterationTime(plain + encoded);
  }
  const double bytes = static_cast<double>(cp437.bulletinSize);
  state.counters["cp437_ns_per_byte"] = cp437Cpu / bytes * 1e9;
  state.counters["utf8_ns_per_byte"] = utf8Cpu / bytes * 1e9;
  state.counters["utf8_extra_percent"] = (utf8Cpu / cp437Cpu - 1) * 100;  // target: at most 25
}
BENCHMARK(BM_ArtBulletinUtf8BesideCp437)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
