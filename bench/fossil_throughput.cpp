// Bytes per second through the FOSSIL driver and the software PC's resident FOSSIL driver, as a
// display file sends them: per byte the carrier check, TransmitReady and PutByte; the line's
// endpoint in memory takes everything, so only the drivers' own work is measured.
#include <benchmark/benchmark.h>

#include "comm/fossil_driver.h"
#include "comm/port_layer.h"
#include "support/memory.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

void BM_FossilSendPath(benchmark::State& state) {
  testkit::TestMachine pc;
  testkit::MemoryEndpoint* endpoint = testkit::AttachMemoryLine(pc.machine, 0);
  InitMemoryPolicy();
  portRegistry.fill(nullptr);
  fossil::InstallFossilDriver();
  PortRecord* port = nullptr;
  driverTable.OpenPortKeep(port, 0, 5000, 5000);
  if (port == nullptr) {
    state.SkipWithError("the resident FOSSIL driver did not answer");
    return;
  }
  SetOptions(port, fossil::kPortOptions);
  EnableHardwareFlow(port, 4000, 500, 0x0A);
  constexpr int kBlock = 64 * 1024;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      if (!CarrierDetected(port)) break;
      while (!driverTable.TransmitReady(port)) pc.machine.Idle();
      driverTable.PutByte(port, static_cast<uint8_t>(i));
    }
    endpoint->sent.clear();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
  driverTable.ClosePort(port);
}
BENCHMARK(BM_FossilSendPath);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
