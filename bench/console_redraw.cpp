// The local console's redraw at an idle point, on a pseudo-terminal as an xterm: a whole new
// screen, one changed row, and nothing changed (the common idle).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/console/console.h"
#include "testkit/testkit.h"

namespace {

struct ConsoleOnPty {
  qv::testkit::TestMachine pc;
  qv::host::Poller poller;
  int master = -1, slave = -1;
  std::unique_ptr<qv::host::Console> console;
  std::atomic<size_t> terminalBytes{0};
  std::thread terminal;  // reads what the console writes, as a terminal would

  ConsoleOnPty() {
    struct winsize size {};
    size.ws_row = 26;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    terminal = std::thread([this] {
      char buffer[65536];
      for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) terminalBytes += static_cast<size_t>(got);
    });
    std::string error;
    console = qv::host::Console::Open(pc.machine, poller, slave, slave, 25, error, "xterm-256color");
  }
  ~ConsoleOnPty() {
    console.reset();
    close(slave);  // the reader sees the end
    if (terminal.joinable()) terminal.join();
    close(master);
  }
  // A draw, and the wait for the terminal to take all of it.
  void Draw() {
    console->Draw();
    while (console->Waiting() > 0) poller.Wait(1'000'000);
  }
  void Fill(int row, int pass) {
    qv::TextScreen& screen = pc.machine.screen();
    screen.GotoXY(1, static_cast<uint8_t>(row));
    for (int column = 0; column < 80; ++column) {
      screen.SetTextAttr(static_cast<uint8_t>((column + row + pass) & 0x7F));
      screen.WriteChar(static_cast<uint8_t>(0xB0 + (column + pass) % 0x30));
    }
  }
};

void BM_ConsoleRedrawWholeScreen(benchmark::State& state) {
  ConsoleOnPty pty;
  if (!pty.console) return state.SkipWithError("no pseudo-terminal");
  int pass = 0;
  size_t before = pty.terminalBytes;
  for (auto _ : state) {
    state.PauseTiming();
    ++pass;
    for (int row = 1; row <= 24; ++row) pty.Fill(row, pass);
    state.ResumeTiming();
    pty.Draw();
  }
  state.counters["terminal_bytes"] =
      benchmark::Counter(static_cast<double>(pty.terminalBytes - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConsoleRedrawWholeScreen);

void BM_ConsoleRedrawOneRow(benchmark::State& state) {
  ConsoleOnPty pty;
  if (!pty.console) return state.SkipWithError("no pseudo-terminal");
  int pass = 0;
  for (auto _ : state) {
    pty.Fill(12, ++pass);
    pty.Draw();
  }
}
BENCHMARK(BM_ConsoleRedrawOneRow);

void BM_ConsoleIdleWithoutChange(benchmark::State& state) {
  ConsoleOnPty pty;
  if (!pty.console) return state.SkipWithError("no pseudo-terminal");
  // Nothing writes to the screen between these calls.
  for (auto _ : state) pty.console->Draw();
}
BENCHMARK(BM_ConsoleIdleWithoutChange);

}  // namespace

BENCHMARK_MAIN();
