/*
 * Checks what the driver layer does without a real driver, and how it tells a PS/2 from other PCs.
 * The default operations are called one by one through a local table and must return 0, false or
 * nothing and leave kPortNoDriver in portStatus. The exit test puts hand-made records in the port
 * registry and runs an empty program, so that the closing comes from the exit chain alone. The
 * machine test feeds IsPs2Machine different BIOS answers by installing a replacement platform for
 * each case.
 */
#include "comm/driver_defaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "comm/port_layer.h"
#include "support/exit_chain.h"
#include "testkit/comm_fixture.h"

namespace qv {
namespace {

TEST(DriverDefaults, EveryOperationButReportErrorSays8905) {
  DriverTable table{};
  InstallDefaultOperations(table);
  EXPECT_EQ(table.ReportError, nullptr) << "the defaults leave ReportError to the drivers";
  PortRecord record;
  PortRecord* p = &record;
  uint8_t b = 0;
  bool x = true, y = true;
  int32_t baud = 0;
  uint16_t a = 1, c = 1, d = 1, e = 1;
  UartState state;
  // Operations without a result are wrapped to return 0, so one loop can check them all; for these
  // only the portStatus check says anything. Those with a result pass it on, and there 0 also
  // proves the default answer, such as no byte ready.
  std::vector<std::function<int()>> calls = {
      [&] {
        table.OpenPort(p, 0, 9600, 0, 8, 1, 100, 100, 0);
        return 0;
      },
      [&] {
        table.OpenPortKeep(p, 0, 100, 100);
        return 0;
      },
      [&] {
        table.ClosePort(p);
        return 0;
      },
      [&] {
        table.SetLine(p, 9600, 0, 8, 1);
        return 0;
      },
      [&] {
        table.GetLine(p, baud, b, b, b, true);
        return 0;
      },
      [&] {
        table.SetModem(p, true, true);
        return 0;
      },
      [&] {
        table.GetModem(p, x, y);
        return 0;
      },
      [&] {
        table.GetByte(p, b);
        return 0;
      },
      [&] {
        table.PeekByte(p, b, 1);
        return 0;
      },
      [&] {
        table.PutByte(p, 'x');
        return 0;
      },
      [&] {
        table.StartTransmitter(p);
        return 0;
      },
      [&] { return table.ByteReady(p) ? 1 : 0; },
      [&] { return table.TransmitReady(p) ? 1 : 0; },
      [&] {
        table.SendBreak(p);
        return 0;
      },
      [&] {
        table.ActivatePort(p, true);
        return 0;
      },
      [&] {
        table.DeactivatePort(p, true);
        return 0;
      },
      [&] {
        table.SavePortState(p, state);
        return 0;
      },
      [&] {
        table.RestorePortState(p, state);
        return 0;
      },
      [&] { return int{table.UpdateLineStatus(p)}; },
      [&] { return int{table.UpdateModemStatus(p)}; },
      [&] {
        table.SetHardwareFlow(p, true, 4000, 500, 0x0A);
        return 0;
      },
      [&] { return int{table.HardwareFlowState(p)}; },
      [&] {
        table.SetSoftwareFlow(p, true, 4000, 500, 0x03);
        return 0;
      },
      [&] { return int{table.SoftwareFlowState(p)}; },
      [&] {
        table.AdjustSoftwareFlow(p, 1, 2, true);
        return 0;
      },
      [&] {
        table.BufferStatus(p, a, c, d, e);
        return 0;
      },
      [&] {
        table.FlushBuffers(p, true, true);
        return 0;
      },
      [&] {
        table.SetUartResources(1, 0x2F8, 3, 0);
        return 0;
      },
  };
  // Ties the list to 28 operations, so an entry dropped from it by mistake does not go unnoticed.
  ASSERT_EQ(calls.size(), 28u);
  for (size_t i = 0; i < calls.size(); ++i) {
    // Cleared before each call, otherwise the code left by the operation before would pass for
    // this one's.
    portStatus = 0;
    EXPECT_EQ(calls[i](), 0) << "operation " << i;
    EXPECT_EQ(portStatus, kPortNoDriver) << "operation " << i;
  }
  EXPECT_EQ(p, &record) << "the default open and close leave the pointer alone";
}

std::vector<PortRecord**> closedEntries;
// Keeps the address of the caller's pointer, not its value, to show which variable was handed
// over. The registry index is read before port is set null; when port is the registry entry
// itself, the first assignment has already cleared it.
void RecordingClose(PortRecord*& port) {
  closedEntries.push_back(&port);
  portRegistry[port->registryIndex] = nullptr;
  port = nullptr;
}

class DriverLayerExit : public testkit::CommTest {};

TEST_F(DriverLayerExit, CloseAllPortsClosesWhatIsStillOpenInOrder) {
  ResetExitChain();
  InitDriverLayer();
  closedEntries.clear();
  PortRecord uart, fossil;
  uart.registryIndex = 3;
  uart.closeProc = RecordingClose;
  fossil.registryIndex = 9;
  fossil.closeProc = RecordingClose;
  // Entry 9 is filled before entry 3, yet 3 is expected to close first: the order follows the
  // index, not the order of registration.
  portRegistry[9] = &fossil;
  portRegistry[3] = &uart;
  EXPECT_EQ(RunProgram([] { return 0; }), 0);
  ASSERT_EQ(closedEntries.size(), 2u);
  EXPECT_EQ(closedEntries[0], &portRegistry[3]) << "closeProc gets the registry entry itself";
  EXPECT_EQ(closedEntries[1], &portRegistry[9]);
  for (PortRecord* entry : portRegistry) EXPECT_EQ(entry, nullptr);

  closedEntries.clear();
  ResetExitChain();
  InitDriverLayer();
  EXPECT_EQ(RunProgram([] { return 0; }), 0);
  EXPECT_TRUE(closedEntries.empty()) << "no port opened: no driver called";
}

class ConfiguredBios : public Bios {
 public:
  uint8_t model = 0xFC;
  bool configured = true;
  uint8_t tableModel = 0xFC, submodel = 0x01;
  int configurationCalls = 0;
  uint32_t TickCount() override { return 0; }
  uint8_t ModelByte() override { return model; }
  // The table bytes are filled in even when the call reports failure, so a caller that ignored the
  // result would be caught by the case {0xFC, false, 0xF8, 0x00}, whose bytes alone would mean a
  // PS/2.
  bool SystemConfiguration(uint8_t& m, uint8_t& s, uint8_t& feature1) override {
    ++configurationCalls;
    m = tableModel;
    s = submodel;
    feature1 = 0;
    return configured;
  }
  void IdleInt15() override {}
  void IdleInt2F() override {}
};

TEST(DriverDefaults, IsPs2Machine) {
  // Models 0xFD, 0xFE and 0xFF are settled by the model byte, without asking for the
  // configuration. For the others the table decides: 0xFC counts from submodel 0x04 but not with
  // 0x01 or 0x03, and 0xF8 counts with submodel 0x00 but not 0x80.
  struct Case {
    uint8_t model;
    bool configured;
    uint8_t tableModel, submodel;
    bool ps2;
    bool asksConfiguration;
  } cases[] = {
      {0xFD, true, 0xF8, 0x00, false, false}, {0xFE, true, 0xF8, 0x00, false, false},
      {0xFF, true, 0xF8, 0x00, false, false}, {0xFC, false, 0xF8, 0x00, false, true},
      {0xFC, true, 0xFC, 0x01, false, true},  {0xFC, true, 0xFC, 0x03, false, true},
      {0xFC, true, 0xFC, 0x04, true, true},   {0xFC, true, 0xF8, 0x00, true, true},
      {0xF8, true, 0xF8, 0x80, false, true},  {0xFC, true, 0xFD, 0x00, false, true},
  };
  Platform saved = CurrentPlatform();
  for (const Case& c : cases) {
    ConfiguredBios bios;
    bios.model = c.model;
    bios.configured = c.configured;
    bios.tableModel = c.tableModel;
    bios.submodel = c.submodel;
    Platform platform = saved;
    // bios lives for one pass only, so the saved platform has to be installed again after the
    // loop, before anything else asks for the BIOS.
    platform.bios = &bios;
    InstallPlatform(platform);
    EXPECT_EQ(IsPs2Machine(), c.ps2) << std::hex << int{c.model} << " " << int{c.tableModel} << "/" << int{c.submodel};
    EXPECT_EQ(bios.configurationCalls > 0, c.asksConfiguration) << std::hex << int{c.model};
  }
  InstallPlatform(saved);
}

}  // namespace
}  // namespace qv
