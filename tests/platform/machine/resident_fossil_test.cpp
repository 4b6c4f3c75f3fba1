/*
 * Checks the resident FOSSIL driver through its Int 14h registers, with a memory endpoint standing
 * at the far end of the line. Output goes from the driver to the line, with the driver's own
 * buffer taking what the line refuses, and reaches the endpoint at the machine's idle call. Input
 * comes the other way. Driver calls and idle calls therefore alternate in many tests: a status
 * call lets the driver move its buffer on, and an idle call lets the line exchange bytes and
 * signals with the endpoint.
 */
#include "platform/machine/resident_fossil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine/line.h"
#include "platform/machine/machine.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

using testkit::MemoryEndpoint;

class ResidentFossilTest : public ::testing::Test {
 protected:
  ResidentFossilTest() {
    endpoint = testkit::AttachMemoryLine(machine, 0);
    line = machine.line(0);
  }

  // Function number in AH, parameter in AL, port in DX (0 is COM1). An AX that comes back
  // unchanged means that nothing answered.
  FossilRegisters Call(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
    FossilRegisters r;
    r.setAh(ah);
    r.setAl(al);
    r.dx = dx;
    fossil.Int14(r);
    return r;
  }
  // A failed ASSERT in a helper returns from the helper alone; the test that called it goes on.
  void Init() { ASSERT_EQ(Call(0x04).ax, 0x1954); }
  // Not a pure query: the call also moves buffered output onto the line, which the loops that wait
  // for 40h (output empty) rely on.
  uint8_t LineStatus() { return Call(0x03).ah(); }
  // Function 1Bh returns in AX the number of bytes it filled in, and the area is cut to that. The
  // area has 21 bytes, so size must not exceed 21.
  std::vector<uint8_t> Info(uint16_t size = 21) {
    std::vector<uint8_t> area(21, 0xFF);
    FossilRegisters r;
    r.setAh(0x1B);
    r.cx = size;
    r.esdi = area.data();
    fossil.Int14(r);
    area.resize(r.ax);
    return area;
  }
  // Low byte first, as on the PC: bytes 13 00 give 0013h.
  static uint16_t Word(const std::vector<uint8_t>& info, int at) {
    return static_cast<uint16_t>(info[at] | info[at + 1] << 8);
  }

  // Declaration order matters: the wait needs the clock, the machine needs both, and fossil is a
  // reference into the machine.
  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  Machine machine{clock, wait};
  ResidentFossil& fossil = machine.fossil();
  MemoryEndpoint* endpoint = nullptr;
  Line* line = nullptr;
};

TEST_F(ResidentFossilTest, AbsentDriverAndPortsWithoutALineAnswerNothing) {
  fossil.SetResident(false);
  FossilRegisters r = Call(0x04);
  EXPECT_EQ(r.ax, 0x0400);
  EXPECT_FALSE(endpoint->opened);

  fossil.SetResident(true);
  EXPECT_EQ(Call(0x04, 0, 1).ax, 0x0400);  // COM2 has no line
  // A port number far beyond the COM ports must be refused like a port without a line.
  EXPECT_EQ(Call(0x04, 0, 200).ax, 0x0400);
  EXPECT_EQ(Call(0x03, 0, 1).ax, 0x0300);
}

TEST_F(ResidentFossilTest, InitialiseConnectsRaisesDtrAndAnswersTheSignature) {
  // DTR (the first of the pair) starts low, so that the rise seen below must come from the
  // initialise call.
  line->SetOutputs(false, true);
  FossilRegisters r = Call(0x04);
  EXPECT_EQ(r.ax, 0x1954);
  EXPECT_EQ(r.bx, 0x051B);  // revision 5, highest function 1Bh
  EXPECT_TRUE(endpoint->opened);
  ASSERT_FALSE(endpoint->outputs.empty());
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(true, true));
  EXPECT_EQ(Call(0x03).al(), 0x88);  // DCD, bit 3 always set
  Call(0x05);
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(true, true));  // deinitialise keeps DTR
}

TEST_F(ResidentFossilTest, DriverInformationDescribesBuffersAndRate) {
  endpoint->rate = 9600;
  Init();
  std::vector<uint8_t> info = Info();
  ASSERT_EQ(info.size(), 0x13u);
  EXPECT_EQ(Word(info, 0), 0x13);
  EXPECT_EQ(info[2], 5);
  EXPECT_EQ(Word(info, 8), ResidentFossil::kBufferSize);
  EXPECT_EQ(Word(info, 10), ResidentFossil::kBufferSize);
  EXPECT_EQ(Word(info, 12), ResidentFossil::kBufferSize);
  EXPECT_EQ(Word(info, 14), ResidentFossil::kBufferSize);
  // The top three bits hold the rate code of function 00h: 7 is 9600, and 43h below carries 2 for
  // 300.
  EXPECT_EQ(info[0x12] >> 5, 7);  // 9600
  EXPECT_EQ(Info(4).size(), 4u);  // never more than asked for

  Call(0x00, 0x43);  // 300, 8N1
  EXPECT_EQ(Info()[0x12] >> 5, 2);
}

TEST_F(ResidentFossilTest, RateOfALineWithoutOneIsTheFastestCode) {
  Init();
  EXPECT_EQ(Info()[0x12] >> 5, 1);  // 38400
}

TEST_F(ResidentFossilTest, OutputIsBufferedUntilTheLineTakesIt) {
  Init();
  // The endpoint takes nothing, so bytes pile up first on the line and then in the driver's
  // buffer.
  endpoint->room = 0;
  int taken = 0;
  while (Call(0x0B, static_cast<uint8_t>('a' + taken % 26)).ax == 1) ++taken;
  EXPECT_EQ(taken, Line::kHighMark + ResidentFossil::kBufferSize);
  // 20h means room for output and 40h means all output gone.
  EXPECT_EQ(LineStatus() & 0x60, 0);  // full, not empty
  EXPECT_EQ(Word(Info(), 14), 0);

  endpoint->room = SIZE_MAX;
  while ((LineStatus() & 0x40) == 0) machine.Idle();
  ASSERT_EQ(endpoint->sent.size(), static_cast<size_t>(taken));
  for (int i = 0; i < taken; ++i) ASSERT_EQ(endpoint->sent[i], 'a' + i % 26) << i;
}

// The line takes output until its high mark and writes it at the idle call; the driver's buffer
// holds the rest. After 3,000 bytes have passed through it, 2,000 more wrap around its end.
TEST_F(ResidentFossilTest, BufferedOutputThatWrapsAroundLeavesInOrder) {
  Init();
  std::string expected;
  auto send = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const char b = static_cast<char>('a' + expected.size() % 26);
      Call(0x01, static_cast<uint8_t>(b));
      expected += b;
    }
  };
  // The line takes the first kHighMark bytes, leaving 3,000 in the driver's buffer.
  send(Line::kHighMark + 3000);
  EXPECT_EQ(Word(Info(), 14), ResidentFossil::kBufferSize - 3000);
  machine.Idle();
  LineStatus();  // the buffer moves onto the emptied line
  EXPECT_EQ(Word(Info(), 14), ResidentFossil::kBufferSize);
  // The line already holds the 3,000 bytes moved onto it, so kHighMark - 3000 more fill it and the
  // last 2,000 go to the buffer.
  send(Line::kHighMark - 3000 + 2000);
  EXPECT_EQ(Word(Info(), 14), ResidentFossil::kBufferSize - 2000);
  while ((LineStatus() & 0x40) == 0) machine.Idle();
  EXPECT_EQ(endpoint->sent, expected);
}

TEST_F(ResidentFossilTest, SendWithWaitWaitsForRoom) {
  Init();
  endpoint->room = 0;
  while (Call(0x0B, 'x').ax == 1) {
  }
  int waits = 0;
  wait.onWait = [&](int64_t) {
    // Room appears at the third wait; a count of exactly 3 shows that the call waits while full
    // and stops as soon as it can store the byte.
    if (++waits == 3) endpoint->room = SIZE_MAX;
    return false;
  };
  FossilRegisters r = Call(0x01, 'y');
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(r.ah() & 0x20, 0x20);
  while ((LineStatus() & 0x40) == 0) machine.Idle();
  EXPECT_EQ(endpoint->sent.back(), 'y');
}

TEST_F(ResidentFossilTest, SendWithWaitDoesNotWaitForACallerWhoHasGone) {
  endpoint->device = true;
  // With CTS flow control chosen below, this keeps output from draining, so a wait for room would
  // have no end while the caller stays.
  endpoint->inputs.cts = false;  // held for ever
  Init();
  Call(0x0F, 0x02);
  while (Call(0x0B, 'x').ax == 1) {
  }
  endpoint->inputs.dcd = false;
  machine.Idle();
  EXPECT_EQ(Call(0x01, 'y').ah() & 0x20, 0x20);
}

TEST_F(ResidentFossilTest, ReceivePeekAndPurge) {
  Init();
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
  EXPECT_EQ(LineStatus() & 0x01, 0);
  endpoint->toRead = "ab";
  machine.Idle();
  EXPECT_EQ(LineStatus() & 0x01, 0x01);
  // Function 0Ch only looks, so the 02h after it gets the same byte; FFFFh means nothing is
  // waiting.
  EXPECT_EQ(Call(0x0C).ax, 'a');
  EXPECT_EQ(Call(0x02).ax, 'a');
  // Offset 10 is the free input space: "b" is still held.
  EXPECT_EQ(Word(Info(), 10), ResidentFossil::kBufferSize - 1);
  Call(0x0A);
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);

  int waits = 0;
  wait.onWait = [&](int64_t) {
    // Nothing has arrived when the call is made, so function 02h has to wait until the byte comes.
    if (++waits == 2) endpoint->toRead = "z";
    return false;
  };
  EXPECT_EQ(Call(0x02).ax, 'z');
}

TEST_F(ResidentFossilTest, ReceiveOnAGoneCallTimesOutAndCarrierDrops) {
  Init();
  endpoint->toRead = "q";
  endpoint->hungUp = true;
  machine.Idle();
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  EXPECT_EQ(Call(0x02).ax, 'q');  // what came before the hang-up is still there
  // With the carrier gone and the input used up, the call returns with the time-out bit (80h) in
  // AH instead of waiting.
  EXPECT_EQ(Call(0x02).ah(), 0x87);
}

TEST_F(ResidentFossilTest, LoweringDtrEndsTheCallOnAStream) {
  Init();
  Call(0x0B, 'x');
  Call(0x06, 0);
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(false, true));
  // No idle call came between, so lowering DTR itself writes out the waiting bytes before the call
  // ends.
  EXPECT_EQ(endpoint->sent, "x");  // what was sent before still went
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
}

TEST_F(ResidentFossilTest, PurgeOutputDropsWhatHasNotGone) {
  Init();
  endpoint->room = 0;
  // Ten bytes are far below the high mark and already sit on the line, so the purge has to reach
  // the line's output as well as the driver's buffer.
  for (int i = 0; i < 10; ++i) Call(0x0B, 'x');
  Call(0x09);
  endpoint->room = SIZE_MAX;
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "");
  EXPECT_EQ(LineStatus() & 0x40, 0x40);
}

TEST_F(ResidentFossilTest, ObeyedXoffHoldsOutputAndIsNotDelivered) {
  Init();
  Call(0x0F, 0x01);
  // XOFF (13h) followed by "k"; the escape ends there because k is not a hex digit.
  endpoint->toRead = "\x13k";
  machine.Idle();
  Call(0x0B, 'x');
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "");
  EXPECT_EQ(Call(0x02).ax, 'k');
  endpoint->toRead = "\x11";
  machine.Idle();
  // The idle call before brought in XON (11h); this call lets the driver act on it and hand over
  // "x", and the next idle call writes it.
  Call(0x03);
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "x");
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
}

TEST_F(ResidentFossilTest, ReceiveFlowSendsXoffAndDropsRtsWhenTheInputFills) {
  Init();
  Call(0x0F, 0x0A);  // CTS/RTS and XOFF on receive
  // A full buffer's worth passes the point where the driver asks the sender to stop.
  endpoint->toRead.assign(ResidentFossil::kBufferSize, 'r');
  machine.Idle();
  // The driver sees the full input here and queues XOFF; the idle call after it sends that.
  Call(0x03);
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "\x13");
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(true, false));
  // Emptying the input releases both holds: XON goes out and RTS rises.
  Call(0x0A);
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "\x13\x11");
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(true, true));
}

TEST_F(ResidentFossilTest, CtsOfARealDeviceHoldsOutput) {
  endpoint->device = true;
  endpoint->inputs.cts = false;
  Init();
  Call(0x0F, 0x02);
  Call(0x0B, 'x');
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "");
  endpoint->inputs.cts = true;
  machine.Idle();  // the line reads the device's lines
  Call(0x03);
  machine.Idle();
  EXPECT_EQ(endpoint->sent, "x");
}

// On a paced line the driver sends at the rate function 00h set: the code's, except the code
// that stands for the line's own rate (38,400 on a socket), which keeps that, as the UART does.
TEST_F(ResidentFossilTest, APacedLineSendsAtTheRateOfFunction00h) {
  struct Case {
    const char* what;
    uint8_t params;
    uint64_t micros;  // for 96 bytes
  } cases[] = {
      {"2400 bps, 8N1", 5 << 5 | 0x03, 96 * 10 * 1000000 / 2400},
      {"2400 bps, 7E2", 5 << 5 | 0x1E, 96 * 11 * 1000000 / 2400},
      {"the line's own rate (115,200 bps)", 1 << 5 | 0x03, 96 * 10 * 1000000 / 115200},
  };
  for (const Case& c : cases) {
    // Replaces the line for this case; the fixture's line pointer is not updated, so this test
    // does not use it.
    endpoint = testkit::AttachMemoryLine(machine, 0, true);
    Init();
    Call(0x00, c.params);
    const uint64_t start = clock.MicrosSinceMidnight();
    bool all = false;  // the line has written the last byte, before a wait
    uint64_t took = 0;
    // The time is taken as a wait begins, since a reading after the idle call would include the
    // wait that follows the last byte.
    wait.onWait = [&](int64_t) {
      if (!all && endpoint->sent.size() == 96) {
        all = true;
        took = clock.MicrosSinceMidnight() - start;
      }
      return false;
    };
    for (int i = 0; i < 96; ++i) ASSERT_EQ(Call(0x0B, 'x').ax, 1) << c.what;
    // The limit of two seconds on the fake clock ends the loop even if the bytes never all leave.
    while (!all && clock.MicrosSinceMidnight() - start < 2000000) {
      machine.Idle();
      LineStatus();  // the door's status call, where the driver moves its buffer on
    }
    EXPECT_EQ(endpoint->sent.size(), 96u) << c.what;
    // The line's slack of the wire's time goes at once.
    EXPECT_GE(took + TransmitPace::kSlackMicros, c.micros) << c.what;
    EXPECT_LE(took, c.micros + 1000) << c.what;
  }
}

}  // namespace
}  // namespace qv
