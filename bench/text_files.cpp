// Reading a display file the way the door does (a character at a time, with the end-of-file and
// end-of-line tests), and opening a file by a DOS name that needs the case-insensitive lookup.
#include <benchmark/benchmark.h>

#include <string>

#include "support/files.h"
#include "testkit/test_machine.h"

namespace {

void BM_ReadDisplayFile(benchmark::State& state) {
  qv::testkit::TestMachine pc;
  std::string line(78, 'x');
  std::string content;
  while (content.size() < 64 * 1024) content += line + "\r\n";
  pc.dir.Write("BULL01.ANS", content);
  for (auto _ : state) {
    qv::SharedTextFile file;
    qv::AssignSharedText(file, "C:\\BULL01.ANS", true, true);
    qv::ResetText(file);
    bool end = false;
    uint8_t ch;
    for (;;) {
      qv::TextEof(file, end);
      if (end) break;
      qv::ReadTextChar(file, ch);
      benchmark::DoNotOptimize(ch);
      qv::TextEoln(file, end);
      if (end) qv::SkipTextLine(file);
    }
    qv::CloseText(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_ReadDisplayFile);

void BM_OpenByCaseInsensitiveName(benchmark::State& state) {
  qv::testkit::TestMachine pc;
  for (int i = 0; i < 200; ++i) pc.dir.Write("tools/file" + std::to_string(i), "x");
  pc.dir.Write("tools/kvr_lx10.cf1", "x");
  for (auto _ : state) {
    qv::DosHandle handle;
    if (pc.dos.Open("C:\\TOOLS\\KVR_LX10.CF1", 0x40, handle) == qv::kDosOk) pc.dos.Close(handle);
  }
}
BENCHMARK(BM_OpenByCaseInsensitiveName);

}  // namespace

BENCHMARK_MAIN();
