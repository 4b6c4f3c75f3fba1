// The output engine's code passes on a typical menu line (pipe codes, macros, @X codes), and a
// bulletin of about 64 KB shown through DisplayFile on the software PC: in a local session, and
// to a remote caller on a line in memory through the UART driver and through the FOSSIL driver
// with the resident FOSSIL driver (the door's whole work per byte but the socket's system calls);
// and a key's answer through each driver's PutByte, a byte at a time as the door answers keys.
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
  qv::doorSession.checkTimeLimit = false;  // no caller's time runs out while the bench waits for a line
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

// A remote session's port on COM1 of the software PC, a line in memory behind it, through the
// UART driver or the FOSSIL driver, set up as the session's port is.
class CallerPort {
 public:
  explicit CallerPort(bool fossilDriver) : endpoint(qv::testkit::AttachMemoryLine(pc.machine, 0)) {
    StartLocalSession();
    qv::InitMemoryPolicy();
    qv::portRegistry.fill(nullptr);
    if (fossilDriver) {
      qv::fossil::InstallFossilDriver();
    } else {
      qv::uart::InitUartDriver();
    }
    qv::driverTable.OpenPortKeep(port, 0, 5000, 5000);
    if (port == nullptr) return;
    if (fossilDriver) qv::SetOptions(port, qv::fossil::kPortOptions);
    qv::EnableHardwareFlow(port, 4000, 500, 0x0A);
    qv::doorSession.port = port;
    qv::doorSession.localMode = false;
    qv::doorSession.checkCarrier = true;
  }
  ~CallerPort() {
    qv::doorSession.port = nullptr;
    if (port != nullptr) qv::driverTable.ClosePort(port);
  }
  // Idle calls until the drivers and the line have handed the line all of count bytes: the UART
  // driver's ring, the resident driver's buffer (a status call moves it on), the line's own bytes
  // (written at the idle call).
  bool Delivered(size_t count) {
    for (int idle = 0; idle < 10000 && (!qv::TransmitterEmpty(port) || endpoint->sent.size() < count); ++idle)
      pc.machine.Idle();
    return endpoint->sent.size() >= count;
  }

  qv::testkit::TestMachine pc;
  qv::testkit::MemoryEndpoint* endpoint;
  qv::PortRecord* port = nullptr;
};

// The door's whole work per byte to a caller (the socket's system calls aside).
void DisplayFileToCaller(benchmark::State& state, bool fossilDriver) {
  CallerPort caller(fossilDriver);
  if (caller.port == nullptr) {
    state.SkipWithError("the port did not open");
    return;
  }
  std::string file;
  while (file.size() < 64 * 1024)
    file += "\x1b[1;33m\xBA Bulletin text with \x1b[0;36mcolour\x1b[0m and box \xCD\xCD\xBB\r\n";
  caller.pc.dir.Write("BULLETIN", file);
  for (auto _ : state) {
    qv::DisplayFile("C:\\BULLETIN", false);
    if (!caller.Delivered(file.size())) {
      state.SkipWithError("the bulletin did not reach the line");
      break;
    }
    caller.endpoint->sent.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_DisplayFileToUartCaller(benchmark::State& state) { DisplayFileToCaller(state, false); }
BENCHMARK(BM_DisplayFileToUartCaller)->Unit(benchmark::kMillisecond);

void BM_DisplayFileToFossilCaller(benchmark::State& state) { DisplayFileToCaller(state, true); }
BENCHMARK(BM_DisplayFileToFossilCaller)->Unit(benchmark::kMillisecond);

// The bytes of one key's answer (the menu's Down key erases and draws two markers, some fifty
// bytes) through the driver's PutByte to a line that takes every byte at once, then the idle call
// that writes them: with nothing queued the UART driver starts its transmitter for each byte and
// takes one interrupt a byte, the path of every answer to a key. Per byte.
void KeyAnswerToCaller(benchmark::State& state, bool fossilDriver) {
  CallerPort caller(fossilDriver);
  if (caller.port == nullptr) {
    state.SkipWithError("the port did not open");
    return;
  }
  const std::string answer = "\x1b[12;3H \x1b[12;40H \x1b[13;3H\x1b[1;33m\xFE\x1b[13;40H\xFE\x1b[0m";
  for (auto _ : state) {
    for (char byte : answer) qv::driverTable.PutByte(caller.port, static_cast<uint8_t>(byte));
    if (!caller.Delivered(answer.size())) {
      state.SkipWithError("the answer did not reach the line");
      break;
    }
    caller.endpoint->sent.clear();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

void BM_KeyAnswerToUartCaller(benchmark::State& state) { KeyAnswerToCaller(state, false); }
BENCHMARK(BM_KeyAnswerToUartCaller);

void BM_KeyAnswerToFossilCaller(benchmark::State& state) { KeyAnswerToCaller(state, true); }
BENCHMARK(BM_KeyAnswerToFossilCaller);

}  // namespace

BENCHMARK_MAIN();
