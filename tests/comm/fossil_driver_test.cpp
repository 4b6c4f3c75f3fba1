/*
 * Drives the FOSSIL port driver through driverTable against a scripted resident driver. Each
 * operation becomes INT 14h calls, which ScriptedFossil logs and answers from its public fields,
 * so a test sets the fields, calls an operation and checks portStatus, the port record and the
 * logged functions. The fixture installs the scripted driver as a platform service before the
 * FOSSIL operations and closes leftover ports before it puts the old platform back. Ports are
 * opened with OpenPortKeep unless the line settings at opening are what is tested.
 */
#include "comm/fossil_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "testkit/no_interrupts.h"

namespace qv {
namespace {

// A resident driver that records every call and returns what the test sets up.
class ScriptedFossil : public Fossil {
 public:
  struct Call {
    uint8_t ah;
    uint8_t al;
    uint16_t dx;
  };
  std::vector<Call> calls;
  bool present = true;
  // When false, function 1Bh leaves the caller's buffer and AX as they were.
  bool fillsInfo = true;
  uint8_t statusAh = 0x60;  // output not full and empty
  uint8_t statusAl = 0x88;  // DCD
  uint16_t receiveAx = 0x0041;
  // All ones means that no byte is waiting; otherwise the low byte is the next one.
  uint16_t peekAx = 0xFFFF;
  // The answer to a send without waiting: 1 for taken, 0 for no room.
  uint16_t sendNoWaitAx = 1;
  bool lineAnswers = true;
  uint16_t inSize = 1000, inFree = 1000, outSize = 100, outFree = 100;
  uint8_t speed = 0x23;  // 38400 8N1

  void Int14(FossilRegisters& r) override {
    // Logged before the answer is written, so the entry holds the registers as the driver code
    // passed them.
    calls.push_back({r.ah(), r.al(), r.dx});
    // With no resident driver the registers come back untouched, so AX lacks the 0x1954 signature
    // that function 04h answers with.
    if (!present) return;
    switch (r.ah()) {
      case 0x00:
        if (lineAnswers) r.ax = static_cast<uint16_t>(statusAh << 8 | statusAl);
        break;
      case 0x01:
      case 0x03: r.ax = static_cast<uint16_t>(statusAh << 8 | statusAl); break;
      case 0x02: r.ax = receiveAx; break;
      case 0x04:
        r.ax = 0x1954;
        // BH is the FOSSIL revision, 5, and BL the highest function supported, 1Bh.
        r.bx = 0x051B;
        break;
      case 0x0B: r.ax = sendNoWaitAx; break;
      case 0x0C: r.ax = peekAx; break;
      case 0x1B:
        if (fillsInfo) {
          // The information block is 19 bytes long. The four buffer words lie low byte first at
          // offsets 8, 10, 12 and 14, and the line setting is the last byte.
          uint8_t info[19] = {19, 0, 5, 1, 0, 0, 0, 0};
          auto word = [&](int at, uint16_t v) {
            info[at] = static_cast<uint8_t>(v & 0xFF);
            info[at + 1] = static_cast<uint8_t>(v >> 8);
          };
          word(8, inSize);
          word(10, inFree);
          word(12, outSize);
          word(14, outFree);
          info[16] = 80;
          info[17] = 25;
          info[18] = speed;
          // CX is the room the caller offers, so a shorter buffer gets just the first part of the
          // block.
          for (int i = 0; i < 19 && i < r.cx; ++i) r.esdi[i] = info[i];
          r.ax = 19;
        }
        break;
      default: break;
    }
  }
  std::vector<uint8_t> Functions() const {
    std::vector<uint8_t> ahs;
    for (const Call& c : calls) ahs.push_back(c.ah);
    return ahs;
  }
};

class FossilDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentPlatform();
    Platform platform = saved_;
    platform.fossil = &fossil_;
    platform.serial = &serial_;
    InstallPlatform(platform);
    InitMemoryPolicy();
    portRegistry.fill(nullptr);
    fossil::InstallFossilDriver();
    portStatus = 0;
  }
  void TearDown() override {
    // The loop takes the entries by reference, so ClosePort gets the registry slot itself. This
    // must come before the old platform returns, because closing still calls fossil_.
    for (PortRecord*& entry : portRegistry) {
      if (entry != nullptr) fossil::kFossilOperations.ClosePort(entry);
    }
    InstallPlatform(saved_);
  }
  PortRecord* Open(uint8_t comIndex = 0) {
    PortRecord* port = nullptr;
    driverTable.OpenPortKeep(port, comIndex, 5000, 5000);
    // Drops the calls made by the opening, so a test sees those of its own operations.
    fossil_.calls.clear();
    return port;
  }

  Platform saved_;
  ScriptedFossil fossil_;
  testkit::NoInterrupts serial_;
};

TEST_F(FossilDriverTest, OpenWithoutResidentDriverLeavesNothingBehind) {
  fossil_.present = false;
  // The sentinel shows that a failed presence check leaves the caller's pointer alone, unlike a
  // full registry or a failed allocation, which set it to null.
  PortRecord sentinel;
  PortRecord* port = &sentinel;
  driverTable.OpenPortKeep(port, 1, 5000, 5000);
  EXPECT_EQ(portStatus, 2950);
  EXPECT_EQ(port, &sentinel);
  for (PortRecord* entry : portRegistry) EXPECT_EQ(entry, nullptr);
  ASSERT_EQ(fossil_.calls.size(), 1u);
  EXPECT_EQ(fossil_.calls[0].ah, 0x04);
  EXPECT_EQ(fossil_.calls[0].dx, 1);
}

TEST_F(FossilDriverTest, OpenFillsTheRecordFromTheDriverAndTakesEntriesFromNine) {
  // The top three bits are the rate code: 0xE3 has 111 for 9600, while the default 0x23 has 001
  // for 38400. The low five bits are the same, 8N1.
  fossil_.speed = 0xE3;  // 9600
  PortRecord* port = nullptr;
  driverTable.OpenPortKeep(port, 2, 10, 10);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(portStatus, 0);
  EXPECT_EQ(port->registryIndex, 9);
  EXPECT_EQ(portRegistry[9], port);
  EXPECT_EQ(port->comIndex, 2);
  EXPECT_EQ(port->options, 0xA077);
  // The resident driver keeps the buffers itself, so the record has no buffer pointer and shows
  // the largest size a word can hold.
  EXPECT_EQ(port->inSize, 0xFFFF);
  EXPECT_EQ(port->outSize, 0xFFFF);
  EXPECT_EQ(port->inBuffer, nullptr);
  EXPECT_FALSE(port->directBufferAccess);
  EXPECT_TRUE(port->transmitterIdle);
  EXPECT_EQ(port->baudRate, 9600);
  EXPECT_EQ(port->dataBits, 8);
  EXPECT_EQ(port->stopBits, 1);
  EXPECT_EQ(port->parity, 0);
  EXPECT_EQ(port->closeProc, fossil::kFossilOperations.ClosePort);
  EXPECT_EQ(fossil_.Functions(), (std::vector<uint8_t>{0x04, 0x1B}));

  PortRecord* second = nullptr;
  driverTable.OpenPortKeep(second, 3, 10, 10);
  EXPECT_EQ(second->registryIndex, 10);
}

TEST_F(FossilDriverTest, OpenFailsWhenTheRegistryIsFullOrMemoryRunsOut) {
  PortRecord taken;
  for (int i = kFirstFossilEntry; i <= kPortRegistryLast; ++i) portRegistry[i] = &taken;
  PortRecord* port = &taken;
  driverTable.OpenPortKeep(port, 0, 10, 10);
  EXPECT_EQ(portStatus, 2900);
  EXPECT_EQ(port, nullptr);
  for (int i = kFirstFossilEntry; i <= kPortRegistryLast; ++i) portRegistry[i] = nullptr;

  // With the registry free again, the search for an entry succeeds and the allocation is what
  // fails. No entry may stay behind from it.
  FailNextAllocations(1);
  port = &taken;
  driverTable.OpenPortKeep(port, 0, 10, 10);
  EXPECT_EQ(portStatus, 8);
  EXPECT_EQ(port, nullptr);
  for (PortRecord* entry : portRegistry) EXPECT_EQ(entry, nullptr);
}

// All ones make the rate code 111, hence 9600, and each size equal to its free count: 65535 -
// 65535 gives 0 bytes in use.
TEST_F(FossilDriverTest, UnfilledDriverInformationReadsAsAllOnes) {
  fossil_.fillsInfo = false;
  PortRecord* port = Open();
  int32_t baud = 0;
  uint8_t parity = 9, dataBits = 0, stopBits = 0;
  driverTable.GetLine(port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 9600);
  uint16_t inFree, outFree, inUsed, outUsed;
  driverTable.BufferStatus(port, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(inFree, 65535);
  EXPECT_EQ(inUsed, 0);
  EXPECT_EQ(outUsed, 0);
  EXPECT_EQ(outFree, 65535);
}

TEST_F(FossilDriverTest, SetLineEncodesTheParameterByteOrRefuses) {
  // From the top, the byte holds three bits of rate, two of parity, one for a second stop bit and
  // two for the data bits less 5. So 0x3E is 001 11 1 10: 38400, even, two stop bits, 7 data bits.
  // 0xA8 is 101 01 0 00: 2400, odd, one stop bit, 5 data bits.
  struct Case {
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    uint16_t status;
    int sentAl;  // -1: nothing sent
  } cases[] = {
      {305, 0, 8, 1, 0, 0x43},                                 // 305 div 10 is the 300 code
      {0, 2, 7, 2, 0, 0x3E},                                   // 0 keeps the 38400 of the open
      {2400, 1, 5, 1, 0, 0xA8},    {9600, 3, 8, 1, 8907, -1},  // mark parity
      {115200, 0, 8, 1, 8903, -1},                             // no code for the rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    // Opened afresh for each case, so that the record starts at 38400 again; the refused cases
    // must still show that rate.
    PortRecord* port = Open();
    driverTable.SetLine(port, c.baud, c.parity, c.dataBits, c.stopBits);
    EXPECT_EQ(portStatus, c.status);
    if (c.sentAl < 0) {
      EXPECT_TRUE(fossil_.calls.empty());
      EXPECT_EQ(port->baudRate, 38400);
    } else {
      ASSERT_EQ(fossil_.calls.size(), 1u);
      EXPECT_EQ(fossil_.calls[0].ah, 0x00);
      EXPECT_EQ(fossil_.calls[0].al, c.sentAl);
      EXPECT_EQ(port->baudRate, c.baud == 0 ? 38400 : c.baud);
      EXPECT_EQ(port->parity, c.parity);
      EXPECT_EQ(port->dataBits, c.dataBits);
      EXPECT_EQ(port->stopBits, c.stopBits);
    }
    driverTable.ClosePort(port);
  }
}

TEST_F(FossilDriverTest, SetLineThatTheDriverDoesNotAnswerLeavesTheRecord) {
  // The driver leaves AX as it was passed, which SetLine takes as no answer; the record must then
  // keep the settings that still hold.
  fossil_.lineAnswers = false;
  PortRecord* port = Open();
  driverTable.SetLine(port, 1200, 0, 7, 1);
  EXPECT_EQ(portStatus, 8900);
  EXPECT_EQ(port->baudRate, 38400);
  EXPECT_EQ(port->dataBits, 8);
}

TEST_F(FossilDriverTest, OpenPortWithABadLineReleasesEverything) {
  PortRecord* port = nullptr;
  // Parity 4 is refused after the port has been opened, so OpenPort has to give back both the
  // record and registry entry 9.
  driverTable.OpenPort(port, 0, 9600, 4, 8, 1, 10, 10, 0x1234);
  EXPECT_EQ(portStatus, 8907);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(portRegistry[9], nullptr);

  driverTable.OpenPort(port, 0, 9600, 0, 8, 1, 10, 10, 0x1234);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->options, 0x1234);
}

TEST_F(FossilDriverTest, ReceivingNeverWaitsInTheDriver) {
  PortRecord* port = Open();
  uint8_t b = 7;
  // Function 02h would wait for a byte, so GetByte asks for the status first and goes on when bit
  // 0 of AH is set: 0x60 stops it, 0x61 lets it read. With nothing waiting, b keeps its value.
  fossil_.statusAh = 0x60;  // nothing waiting
  driverTable.GetByte(port, b);
  EXPECT_EQ(portStatus, 12922);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(fossil_.Functions(), (std::vector<uint8_t>{0x03}));

  fossil_.statusAh = 0x61;
  fossil_.receiveAx = 0x0041;
  driverTable.GetByte(port, b);
  EXPECT_EQ(portStatus, 0);
  EXPECT_EQ(b, 0x41);

  // Bit 7 of AH marks the time-out, so the 0x41 in the low byte is not handed out and b becomes
  // 0xFF.
  fossil_.receiveAx = 0x8741;  // time-out with the low three bits set
  driverTable.GetByte(port, b);
  EXPECT_EQ(portStatus, 12923);
  EXPECT_EQ(b, 0xFF);
}

TEST_F(FossilDriverTest, PeekOnlyLooksAtTheNextByte) {
  PortRecord* port = Open();
  uint8_t b = 7;
  // Position 2 is refused without a call and sets b to 0xFF, whereas an empty buffer at position 1
  // leaves b as it was.
  driverTable.PeekByte(port, b, 2);
  EXPECT_EQ(portStatus, 18904);
  EXPECT_EQ(b, 0xFF);
  EXPECT_TRUE(fossil_.calls.empty());

  b = 7;
  driverTable.PeekByte(port, b, 1);
  EXPECT_EQ(portStatus, 12922);
  EXPECT_EQ(b, 7);

  fossil_.peekAx = 0x005A;
  driverTable.PeekByte(port, b, 1);
  EXPECT_EQ(portStatus, 0);
  EXPECT_EQ(b, 0x5A);
}

TEST_F(FossilDriverTest, PutByteWaitsOnlyWithItsOption) {
  PortRecord* port = Open();
  ClearOptions(port, kOptionFossilWaitSend);
  driverTable.PutByte(port, 'x');
  EXPECT_EQ(fossil_.calls.back().ah, 0x0B);
  EXPECT_EQ(portStatus, 0);
  fossil_.sendNoWaitAx = 0;
  driverTable.PutByte(port, 'y');
  EXPECT_EQ(portStatus, 12921);

  // With the option set, function 01h waits for room and returns the status in AX, which goes into
  // the record: AH as lineStatus, AL as modemStatus.
  SetOptions(port, kOptionFossilWaitSend);
  fossil_.statusAh = 0x20;
  driverTable.PutByte(port, 'z');
  EXPECT_EQ(fossil_.calls.back().ah, 0x01);
  EXPECT_EQ(fossil_.calls.back().al, 'z');
  EXPECT_EQ(portStatus, 0);
  EXPECT_EQ(port->lineStatus, 0x20);
  EXPECT_EQ(port->modemStatus, 0x88);
}

TEST_F(FossilDriverTest, HardwareFlowGoesWithTheSoftwareFlowBits) {
  PortRecord* port = Open();
  driverTable.SetHardwareFlow(port, true, 4000, 500, 0x02);
  EXPECT_EQ(portStatus, 8904);
  EXPECT_TRUE(fossil_.calls.empty());

  // Hardware flow adds 0x02 to the mask, software option 2 adds 0x01 and option 1 adds 0x08, so
  // both options with hardware flow give 0x0B. One call sets the whole mask, so each operation has
  // to send the other's bits along.
  for (auto [swOptions, al] : {std::pair{0, 0x02}, {2, 0x03}, {1, 0x0A}, {3, 0x0B}}) {
    port->swFlowOptions = static_cast<uint8_t>(swOptions);
    fossil_.calls.clear();
    driverTable.SetHardwareFlow(port, true, 4000, 500, 0x0A);
    ASSERT_EQ(fossil_.calls.size(), 1u);
    EXPECT_EQ(fossil_.calls[0].ah, 0x0F);
    EXPECT_EQ(fossil_.calls[0].al, al);
    EXPECT_EQ(driverTable.HardwareFlowState(port), 1);
  }
  // swFlowOptions is still 3 from the last pass, so switching hardware flow off leaves 0x01 + 0x08
  // = 0x09.
  driverTable.SetHardwareFlow(port, false, 0, 0, 0);
  EXPECT_EQ(fossil_.calls.back().al, 0x09);
  EXPECT_EQ(driverTable.HardwareFlowState(port), 0);

  driverTable.SetSoftwareFlow(port, true, 0, 0, 0x02);
  EXPECT_EQ(fossil_.calls.back().al, 0x01);
  EXPECT_EQ(driverTable.SoftwareFlowState(port), 1);
  driverTable.SetHardwareFlow(port, true, 4000, 500, 0x0A);
  driverTable.SetSoftwareFlow(port, false, 0, 0, 0);
  EXPECT_EQ(fossil_.calls.back().al, 0x02);
  EXPECT_EQ(driverTable.SoftwareFlowState(port), 0);
}

TEST_F(FossilDriverTest, BufferStatusCounts) {
  // Option bit 0x4000 asks for exact free counts; without it the free count is 65535 above 90 per
  // cent and 0 otherwise, so 95 of 100 gives 65535 and 90 gives 0. Bit 0x8000 makes one byte in
  // use count as none: 99 of 100 is 0 used with 0xA077 but 1 with 0x2077.
  struct Case {
    uint16_t options, outSize, outFree;
    uint16_t wantOutFree, wantOutUsed;
  } cases[] = {
      {0xA077, 100, 99, 65535, 0},                               // one byte in the buffer counts as none
      {0x2077, 100, 99, 65535, 1}, {0xA077, 100, 95, 65535, 5},  // coarse: above 90 per cent free
      {0xA077, 100, 90, 0, 10},    {0xA077, 0, 0, 0, 0},         // no output buffer
      {0xE077, 100, 99, 100, 0},                                 // exact, one short of the size reads as all free
      {0x6077, 100, 40, 40, 60},
  };
  PortRecord* port = Open();
  // The input side is plain subtraction whatever the options: 500 - 480 leaves 20 in use.
  fossil_.inSize = 500;
  fossil_.inFree = 480;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    port->options = c.options;
    fossil_.outSize = c.outSize;
    fossil_.outFree = c.outFree;
    uint16_t inFree, outFree, inUsed, outUsed;
    driverTable.BufferStatus(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inFree, 480);
    EXPECT_EQ(inUsed, 20);
    EXPECT_EQ(outFree, c.wantOutFree);
    EXPECT_EQ(outUsed, c.wantOutUsed);
  }
}

TEST_F(FossilDriverTest, ModemLinesAndStatus) {
  PortRecord* port = Open();
  // The driver call carries DTR alone, in AL. The record keeps both lines, RTS as 0x02 and DTR as
  // 0x01, so lowering DTR must leave 0x02 standing.
  SetRts(port, true);
  SetDtr(port, false);
  EXPECT_EQ(fossil_.calls.back().ah, 0x06);
  EXPECT_EQ(fossil_.calls.back().al, 0);
  EXPECT_EQ(port->modemControl, 0x02);
  SetDtr(port, true);
  EXPECT_EQ(fossil_.calls.back().al, 1);
  EXPECT_EQ(port->modemControl, 0x03);

  // Carrier is bit 7 of AL: 0x08 lacks it and 0x88 has it.
  fossil_.statusAl = 0x08;
  EXPECT_FALSE(CarrierDetected(port));
  fossil_.statusAl = 0x88;
  EXPECT_TRUE(CarrierDetected(port));
  // In AH, 0x01 is a byte waiting, 0x20 room to send and 0x40 an empty output. So 0x21 is ready
  // both ways but not empty, and 0x40 is the reverse.
  fossil_.statusAh = 0x21;
  EXPECT_TRUE(driverTable.ByteReady(port));
  EXPECT_TRUE(driverTable.TransmitReady(port));
  EXPECT_FALSE(TransmitterEmpty(port));
  fossil_.statusAh = 0x40;
  EXPECT_FALSE(driverTable.ByteReady(port));
  EXPECT_FALSE(driverTable.TransmitReady(port));
  EXPECT_TRUE(TransmitterEmpty(port));
}

TEST_F(FossilDriverTest, UnsupportedOperationsReportAndChangeNothing) {
  PortRecord* port = Open();
  PortRecord before = *port;
  driverTable.SendBreak(port);
  EXPECT_EQ(portStatus, 18911);
  portStatus = 0;
  driverTable.AdjustSoftwareFlow(port, 1, 2, true);
  EXPECT_EQ(portStatus, 18911);
  // Both start false to show that GetModem, though it reports an error, sets them to true.
  bool dtr = false, rts = false;
  driverTable.GetModem(port, dtr, rts);
  EXPECT_EQ(portStatus, 18911);
  EXPECT_TRUE(dtr);
  EXPECT_TRUE(rts);
  portStatus = 0;
  driverTable.SetUartResources(1, 0x2F8, 3, 0x0B);
  EXPECT_EQ(portStatus, 18911);
  UartState state;
  // Saving, switching and restoring the port must pass without a single call to the resident
  // driver.
  driverTable.SavePortState(port, state);
  driverTable.DeactivatePort(port, true);
  driverTable.ActivatePort(port, true);
  driverTable.RestorePortState(port, state);
  EXPECT_TRUE(fossil_.calls.empty());
  EXPECT_EQ(port->xonChar, before.xonChar);
  EXPECT_EQ(port->options, before.options);
}

TEST_F(FossilDriverTest, PurgesAndClose) {
  PortRecord* port = Open();
  driverTable.FlushBuffers(port, true, true);
  // Input is purged first, by function 0Ah, then output by 09h.
  EXPECT_EQ(fossil_.Functions(), (std::vector<uint8_t>{0x0A, 0x09}));
  fossil_.calls.clear();

  // Closing a null pointer must do nothing, not even call the driver.
  PortRecord* none = nullptr;
  driverTable.ClosePort(none);
  EXPECT_TRUE(fossil_.calls.empty());

  CloseAllPorts();  // closes entry 9 through its closeProc
  EXPECT_EQ(fossil_.Functions(), (std::vector<uint8_t>{0x05}));
  EXPECT_EQ(portRegistry[9], nullptr);
}

}  // namespace
}  // namespace qv
