// EmulateText throughput: a large ANSI screen file (colour changes, cursor moves, clears, box
// drawing and text) rendered on the software PC's text screen, in the 255-byte texts the output
// engine hands over.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "support/ansi_emulator.h"
#include "testkit/testkit.h"

namespace {

// About a megabyte of what bulletins are made of.
std::string LargeAnsiFile() {
  std::string file;
  unsigned seed = 1;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  while (file.size() < 1 << 20) {
    file += "\x1b[2J\x1b[1;1H";
    for (int row = 1; row <= 24; ++row) {
      file += "\x1b[" + std::to_string(30 + next() % 8) + ";" + std::to_string(40 + next() % 8) + "m";
      file += "\xBA \xDB\xB2\xB1\xB0 ";
      for (int word = 0; word < 8; ++word) {
        if (next() % 4 == 0) file += "\x1b[1;" + std::to_string(30 + next() % 8) + "m";
        file += "bulletin ";
      }
      file += "\x1b[0m\x1b[K\x1b[" + std::to_string(row) + ";70H\xCD\xCD\xCD\xBB\r\n";
    }
    file += "\x1b[s\x1b[25;1H\x1b[7m More \x1b[27m\x1b[u\x1b[5A\x1b[10C\x1b[0J";
  }
  return file;
}

void BM_EmulateText(benchmark::State& state) {
  qv::testkit::TestMachine pc;
  qv::StartAnsiEmulator();
  const std::string file = LargeAnsiFile();
  for (auto _ : state) {
    for (size_t at = 0; at < file.size(); at += 255) qv::EmulateText(std::string_view(file).substr(at, 255));
  }
  benchmark::DoNotOptimize(pc.machine.screen().CellAt(0, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_EmulateText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
