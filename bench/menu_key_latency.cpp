// The time from a caller's Down key to the moved marker handed to the port, with the door
// running its menu on the real clock and waiting in poll(): the demo board's menu in process,
// the key arriving while the door idles, the clock stopped when the marker's bytes are sent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/menu.h"
#include "door/session.h"
#include "door/watchdogs.h"
#include "platform/host/board/dos_files.h"
#include "platform/host/clock.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "testkit/fake_line.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

testkit::FakeLine* line = nullptr;
Clock::time_point keyTime;
Clock::time_point markerTime;
void (*putByte)(PortRecord*, uint8_t) = nullptr;

// The first wait is the door idling at its menu: the key comes then. Later waits are real.
class KeyOnFirstWait : public HostWait {
 public:
  explicit KeyOnFirstWait(host::Poller& poller) : poller_(poller) {}
  void Wait(int64_t timeoutMicros) override {
    if (pressed_) return poller_.Wait(timeoutMicros);
    pressed_ = true;
    line->Send("\x1b[B");
    keyTime = Clock::now();
  }

 private:
  host::Poller& poller_;
  bool pressed_ = false;
};

// The right marker on row 10 is the last thing the Down key draws.
void WatchForMarker(PortRecord* port, uint8_t b) {
  putByte(port, b);
  static const std::string marker = "\x1b[10;60H";
  const std::string& sent = line->sent;
  if (sent.size() > marker.size() && sent.compare(sent.size() - marker.size() - 1, marker.size(), marker) == 0) {
    markerTime = Clock::now();
    Halt(0);
  }
}

void BM_DownKeyToMarker(benchmark::State& state) {
  testkit::TempDir dir;
  std::filesystem::copy(std::filesystem::path(QV_SOURCE_DIR) / "demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  std::array<std::string, 26> drives;
  drives[2] = dir.path().string();
  host::LinuxClock clock;
  host::Poller poller;
  host::LinuxDos dos(clock, drives);
  for (auto _ : state) {
    KeyOnFirstWait wait(poller);
    Machine machine(clock, wait);
    InstallPlatform(machine.Services(dos));
    testkit::FakeLine fake;
    line = &fake;
    putByte = driverTable.PutByte;
    driverTable.PutByte = WatchForMarker;
    doorSession = DoorSession{};
    doorSession.localMode = false;
    doorSession.checkCarrier = true;
    doorSession.checkTimeLimit = false;
    doorSession.ansi = true;
    doorSession.port = &fake.port;
    ResetExitChain();
    StartAnsiEmulator();
    StartWatchdogs();
    RunProgram([] {
      RunMenu();
      return 0;
    });
    state.SetIterationTime(std::chrono::duration<double>(markerTime - keyTime).count());
  }
}
BENCHMARK(BM_DownKeyToMarker)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
