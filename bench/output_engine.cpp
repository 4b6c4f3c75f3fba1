// The output engine's code passes on a typical menu line (pipe codes, macros, @X codes), and a
// bulletin of about 64 KB shown through DisplayFile in a local session, on the software PC.
#include <benchmark/benchmark.h>

#include <string>

#include "door/display_files.h"
#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "support/ansi_emulator.h"
#include "testkit/testkit.h"

namespace {

void StartLocalSession() {
  qv::doorSession = qv::DoorSession{};
  qv::doorSession.ansi = true;
  qv::doorSession.checkCarrier = false;
  qv::SetRecordText(qv::doorSession.dropFile.bytes, 0, "Ann Caller");
  qv::SetRecordText(qv::doorSession.hostConfig.bytes, 501, "The Night Board");
  qv::StartAnsiEmulator();
}

void BM_WriteTextWithCodes(benchmark::State& state) {
  qv::testkit::TestMachine pc;
  StartLocalSession();
  const qv::ShortText line = "|11Welcome |15@USERNAME@|11 to @BOARDNAME@! @X1EYou have @TIMELEFT@ minutes.|07";
  for (auto _ : state) qv::WriteText(line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteTextWithCodes);

void BM_DisplayFile(benchmark::State& state) {
  qv::testkit::TestMachine pc;
  StartLocalSession();
  std::string file;
  while (file.size() < 64 * 1024) file += "\x1b[1;33m\xBA Bulletin text with \x1b[0;36mcolour\x1b[0m and box \xCD\xCD\xBB\r\n";
  pc.dir.Write("BULLETIN", file);
  for (auto _ : state) qv::DisplayFile("C:\\BULLETIN", false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DisplayFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
