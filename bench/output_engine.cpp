// The output engine's code passes on a typical menu line (pipe codes, macros, @X codes), and a
// bulletin of about 64 KB shown through DisplayFile on the software PC: in a local session, and
// to a remote caller on a line in memory through the UART driver and through the FOSSIL driver
// with the resident FOSSIL driver (the door's whole work per byte but the socket's system calls).
#include <benchmark/benchmark.h>

#include <string>

#include "comm/driver_defaults.h"
#include "comm/fossil_driver.h"
#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "door/display_files.h"
#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "support/ansi_emulator.h"
#include "support/memory.h"
#include "testkit/memory_endpoint.h"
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
  while (file.size() < 64 * 1024)
    file += "\x1b[1;33m\xBA Bulletin text with \x1b[0;36mcolour\x1b[0m and box \xCD\xCD\xBB\r\n";
  pc.dir.Write("BULLETIN", file);
  for (auto _ : state) qv::DisplayFile("C:\\BULLETIN", false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DisplayFile)->Unit(benchmark::kMillisecond);

// The door's whole work per byte to a caller (the socket's system calls aside), through the UART
// driver or the FOSSIL driver, set up as the session's port is.
void DisplayFileToCaller(benchmark::State& state, bool fossilDriver) {
  qv::testkit::TestMachine pc;
  qv::testkit::MemoryEndpoint* endpoint = qv::testkit::AttachMemoryLine(pc.machine, 0);
  StartLocalSession();
  qv::InitMemoryPolicy();
  qv::portRegistry.fill(nullptr);
  if (fossilDriver) {
    qv::fossil::InstallFossilDriver();
  } else {
    qv::uart::InitUartDriver();
  }
  qv::PortRecord* port = nullptr;
  qv::driverTable.OpenPortKeep(port, 0, 5000, 5000);
  if (port == nullptr) {
    state.SkipWithError("the port did not open");
    return;
  }
  if (fossilDriver) qv::SetOptions(port, qv::fossil::kPortOptions);
  qv::EnableHardwareFlow(port, 4000, 500, 0x0A);
  qv::doorSession.port = port;
  qv::doorSession.localMode = false;
  qv::doorSession.checkCarrier = true;
  std::string file;
  while (file.size() < 64 * 1024)
    file += "\x1b[1;33m\xBA Bulletin text with \x1b[0;36mcolour\x1b[0m and box \xCD\xCD\xBB\r\n";
  pc.dir.Write("BULLETIN", file);
  for (auto _ : state) {
    qv::DisplayFile("C:\\BULLETIN", false);
    // What the drivers and the line still hold: the UART driver's ring, the resident driver's
    // buffer (a status call moves it on), the line's own bytes (written at the idle call).
    for (int idle = 0; idle < 10000 && (!qv::TransmitterEmpty(port) || endpoint->sent.size() < file.size()); ++idle)
      pc.machine.Idle();
    if (endpoint->sent.size() < file.size()) {
      state.SkipWithError("the bulletin did not reach the line");
      break;
    }
    endpoint->sent.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  qv::doorSession.port = nullptr;
  qv::driverTable.ClosePort(port);
}

void BM_DisplayFileToUartCaller(benchmark::State& state) { DisplayFileToCaller(state, false); }
BENCHMARK(BM_DisplayFileToUartCaller)->Unit(benchmark::kMillisecond);

void BM_DisplayFileToFossilCaller(benchmark::State& state) { DisplayFileToCaller(state, true); }
BENCHMARK(BM_DisplayFileToFossilCaller)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
