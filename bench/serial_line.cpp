// The software PC's serial line against the bare socket: bytes per second written through THR to
// a TCP peer and read through RBR from it, each beside a plain write()/read() loop of the same
// bytes in the same run (the ratio shows what the model costs; "lines" is how many 115,200 bps
// lines the model could carry), the CPU a connected line uses while the door is idle, and a
// paced line's rate and cost.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/lines/descriptor_endpoint.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "testkit/door_process.h"
#include "testkit/testkit.h"

namespace qv {
namespace {
using namespace uart;
using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 16 << 20;
constexpr uint16_t kCom1 = 0x3F8;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The peer's side: takes or gives count bytes as fast as the socket goes.
void Sink(int fd, size_t count) {
  std::vector<char> buffer(1 << 16);
  for (size_t got = 0; got < count;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return;
    got += static_cast<size_t>(n);
  }
}
void Source(int fd, size_t count) {
  std::vector<char> buffer(1 << 16, 'q');
  for (size_t sent = 0; sent < count;) {
    ssize_t n = write(fd, buffer.data(), std::min(buffer.size(), count - sent));
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// COM1 of a software PC on the real clock and poll loop, on a fresh TCP connection.
struct Rig {
  host::LinuxClock clock;
  host::Poller poller;
  Machine machine{clock, poller};
  std::pair<int, int> tcp = testkit::TcpPair();  // the caller's end, the door's
  Rig() {
    machine.AttachLine(0, std::make_unique<host::DescriptorEndpoint>(tcp.second, tcp.second, true, &poller));
    machine.bus().Out(kCom1 + kFcr, 0xC7);
  }
  ~Rig() { close(tcp.first); }
  uint8_t In(uint8_t offset) { return machine.bus().In(kCom1 + offset); }
  void Out(uint8_t offset, uint8_t value) { machine.bus().Out(kCom1 + offset, value); }
};

void Report(benchmark::State& state, double modelSeconds, double plainSeconds) {
  double bytes = static_cast<double>(kBytes) * static_cast<double>(state.iterations());
  state.counters["model_MBps"] = bytes / modelSeconds / 1e6;
  state.counters["plain_MBps"] = bytes / plainSeconds / 1e6;
  state.counters["model_vs_plain"] = plainSeconds / modelSeconds;
  state.counters["lines_115200"] = bytes * 10 / modelSeconds / 115200;
}

void BM_ThroughThrToTcpPeer(benchmark::State& state) {
  double model = 0, plain = 0;
  for (auto _ : state) {
    {
      Rig rig;
      std::thread peer(Sink, rig.tcp.first, kBytes);
      auto start = Clock::now();
      // A driver's transmit loop: 16 bytes per THR empty, the idle call while it is not.
      for (size_t sent = 0; sent < kBytes;) {
        if (rig.In(kLsr) & kLsrThre) {
          for (int i = 0; i < 16; ++i) rig.Out(kThr, static_cast<uint8_t>(sent++));
        } else {
          rig.machine.Idle();
        }
      }
      while (rig.machine.line(0)->outgoingCount() > 0 || !(rig.In(kLsr) & kLsrTemt)) rig.machine.Idle();
      peer.join();
      model += Seconds(start);
    }
    {
      auto [peerFd, doorFd] = testkit::TcpPair();
      std::thread peer(Sink, peerFd, kBytes);
      std::vector<char> buffer(4096, 'p');  // the size the line writes at its high mark
      auto start = Clock::now();
      for (size_t sent = 0; sent < kBytes;) sent += static_cast<size_t>(write(doorFd, buffer.data(), buffer.size()));
      peer.join();
      plain += Seconds(start);
      close(doorFd);
      close(peerFd);
    }
  }
  Report(state, model, plain);
}
BENCHMARK(BM_ThroughThrToTcpPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FromTcpPeerThroughRbr(benchmark::State& state) {
  double model = 0, plain = 0;
  for (auto _ : state) {
    {
      Rig rig;
      std::thread peer(Source, rig.tcp.first, kBytes);
      auto start = Clock::now();
      uint8_t sum = 0;
      for (size_t got = 0; got < kBytes;) {
        if (rig.In(kLsr) & kLsrDr) {
          sum = static_cast<uint8_t>(sum + rig.In(kRbr));
          ++got;
        } else {
          rig.machine.Idle();
        }
      }
      benchmark::DoNotOptimize(sum);
      model += Seconds(start);
      peer.join();
    }
    {
      auto [peerFd, doorFd] = testkit::TcpPair();
      std::thread peer(Source, peerFd, kBytes);
      std::vector<char> buffer(65536);  // the size the line reads at idle
      auto start = Clock::now();
      for (size_t got = 0; got < kBytes;) {
        ssize_t n = read(doorFd, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      plain += Seconds(start);
      peer.join();
      close(doorFd);
      close(peerFd);
    }
  }
  Report(state, model, plain);
}
BENCHMARK(BM_FromTcpPeerThroughRbr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A paced line (COMn.pace) at the divisor's rate: a second's worth of bytes through THR as a
// driver sends them, to a TCP peer. The rate it reached as a share of the divisor's (target: 1),
// the CPU it used as a share of one core, and the idle calls it made a second (each writes to
// the line once at most: the wire's slack, not a write per byte).
void BM_PacedLineToTcpPeer(benchmark::State& state) {
  const uint16_t divisor = static_cast<uint16_t>(state.range(0));
  const double bytesPerSecond = 115200.0 / divisor / 10;
  const size_t bytes = static_cast<size_t>(bytesPerSecond);
  double rateShare = 0, cpuShare = 0, idlesPerSecond = 0;
  for (auto _ : state) {
    host::LinuxClock clock;
    host::Poller poller;
    Machine machine{clock, poller};
    auto [peerFd, doorFd] = testkit::TcpPair();
    machine.AttachLine(0, std::make_unique<host::DescriptorEndpoint>(doorFd, doorFd, true, &poller), UartKind::k16550A,
                       true);
    auto out = [&](uint8_t offset, uint8_t value) { machine.bus().Out(kCom1 + offset, value); };
    out(kLcr, kLcrDlab | kLcrWls8);
    out(kThr, static_cast<uint8_t>(divisor & 0xFF));
    out(kIer, static_cast<uint8_t>(divisor >> 8));
    out(kLcr, kLcrWls8);
    out(kFcr, 0xC7);
    std::thread peer(Sink, peerFd, bytes);
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    auto start = Clock::now();
    uint64_t idles = 0;
    for (size_t sent = 0; sent < bytes;) {
      if (machine.bus().In(kCom1 + kLsr) & kLsrThre) {
        for (int i = 0; i < 16 && sent < bytes; ++i) out(kThr, static_cast<uint8_t>(sent++));
      } else {
        machine.Idle();
        ++idles;
      }
    }
    while (machine.line(0)->outgoingCount() > 0 || !(machine.bus().In(kCom1 + kLsr) & kLsrTemt)) {
      machine.Idle();
      ++idles;
    }
    peer.join();
    const double seconds = Seconds(start);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const double cpu =
        static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    state.SetIterationTime(seconds);
    rateShare = static_cast<double>(bytes) / seconds / bytesPerSecond;
    cpuShare = cpu / seconds;
    idlesPerSecond = static_cast<double>(idles) / seconds;
    close(peerFd);
  }
  state.counters["rate_share"] = rateShare;
  state.counters["cpu_share"] = cpuShare;
  state.counters["idles_per_s"] = idlesPerSecond;
}
BENCHMARK(BM_PacedLineToTcpPeer)
    ->Arg(3)
    ->Arg(1)
    ->ArgName("divisor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A door waiting for a key: the idle call over and over on a connected, silent line. The CPU
// it uses is given as a share of one core.
void BM_IdleLineCpu(benchmark::State& state) {
  Rig rig;
  rig.In(kLsr);  // the first touch connects the line
  for (auto _ : state) {
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    auto start = Clock::now();
    for (int i = 0; i < 36; ++i) rig.machine.Idle();  // about two seconds of ticks
    double wall = Seconds(start);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    double cpu =
        static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    state.SetIterationTime(wall);
    state.counters["cpu_share"] = cpu / wall;
  }
}
BENCHMARK(BM_IdleLineCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
