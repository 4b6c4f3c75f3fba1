/*
 * Runs the interrupt side of an open port from both ends: driver calls on the door's side, and a
 * socket that plays the caller on the other. Bytes move while the test idles, so the loops call
 * Idle a bounded number of times and then look at the ring counts, the flow states and the
 * registers. A full ring, flow control and line errors are brought about by how much the caller
 * sends or leaves unread. Codes given to errorProc are gathered in the global list reported, which
 * the fixture empties for each test.
 */
#include "comm/uart_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/uart_fixture.h"

namespace qv {
namespace {

using testkit::UartTest;
constexpr uint16_t kCom1 = 0x3F8;

// The i / 251 term shifts the sequence so that it does not repeat every 256 bytes: byte 0 is 0,
// but byte 256 is 1792 + 1, which gives 1. A lost or swapped block of 256 therefore shows in a
// comparison.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Global because errorProc is a plain function that can capture nothing.
std::vector<uint16_t> reported;
void Record(void*, uint16_t& code) { reported.push_back(code); }

class UartService : public UartTest {
 protected:
  UartService() { reported.clear(); }
  // Queues bytes as the output engine does: waits for TransmitReady in the idle call.
  void Send(PortRecord* port, std::string_view bytes, int callerFd, std::string* seen) {
    for (char byte : bytes) {
      for (int pass = 0; !driverTable.TransmitReady(port) && pass < 100000; ++pass) {
        Idle();
        // Reading the caller's end while waiting keeps the socket from filling, which would drop
        // CTS and stop the very output being waited for.
        if (seen != nullptr) *seen += CallerTake(callerFd);
      }
      driverTable.PutByte(port, static_cast<uint8_t>(byte));
      // A failed ASSERT leaves Send but not the test that called it; the caller's own comparison
      // of the bytes then fails too.
      ASSERT_EQ(portStatus, kPortOk);
    }
  }
  // Returns fewer than count bytes if the input dries up, so a caller has to compare the result or
  // the count left.
  std::string Take(PortRecord* port, size_t count) {
    std::string got;
    while (got.size() < count) {
      AwaitInput(port, 1);
      if (port->inCount == 0) break;
      uint8_t byte;
      driverTable.GetByte(port, byte);
      EXPECT_EQ(portStatus, kPortOk);
      got += static_cast<char>(byte);
    }
    return got;
  }
};

TEST_F(UartService, HundredKilobytesEachWayIntactAndInOrder) {
  int caller = Attach(0);
  PortRecord* port = Open(0);
  ASSERT_NE(port, nullptr);
  EnableHardwareFlow(port, 4000, 500, 0x0A);  // as the session runs it
  const std::string bytes = Pattern(100 * 1024);

  std::string seen;
  Send(port, bytes, caller, &seen);
  seen += CallerRead(caller, bytes.size() - seen.size());
  EXPECT_EQ(seen.size(), bytes.size());
  EXPECT_TRUE(seen == bytes) << "output bytes changed or out of order";

  // The caller writes as the socket takes it; the door takes as the bytes arrive.
  std::string got;
  size_t sent = 0;
  for (int pass = 0; got.size() < bytes.size() && pass < 1000000; ++pass) {
    if (sent < bytes.size()) {
      // The same loop has to empty the port, so a blocking send could wait forever on a full
      // socket. sent moves on only by what the socket took.
      ssize_t done = ::send(caller, bytes.data() + sent, std::min<size_t>(8192, bytes.size() - sent), MSG_DONTWAIT);
      if (done > 0) sent += static_cast<size_t>(done);
    }
    if (!driverTable.ByteReady(port)) Idle();
    while (driverTable.ByteReady(port)) {
      uint8_t byte;
      driverTable.GetByte(port, byte);
      ASSERT_EQ(portStatus, kPortOk);
      got += static_cast<char>(byte);
    }
  }
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "input bytes changed or out of order";
  EXPECT_EQ(port->lostCount, 0);
}

TEST_F(UartService, RtsDropsAtTheFullMarkAndComesBackBelowTheResumeMark) {
  int caller = Attach(0);
  PortRecord* port = Open(0);
  SetDtr(port, true);
  SetRts(port, true);
  EnableHardwareFlow(port, 4000, 500, 0x0A);
  ASSERT_EQ(portStatus, kPortOk);
  const std::string bytes = Pattern(4001);
  // Exactly 4000 bytes reach the full mark without passing it; the one sent afterwards makes 4001
  // and drops RTS.
  CallerWrite(caller, std::string_view(bytes).substr(0, 4000));
  AwaitInput(port, 4000);
  EXPECT_EQ(port->inCount, 4000);
  EXPECT_EQ(In(kCom1 + 4) & 0x02, 0x02) << "4,000 waiting, the next byte not yet in";
  CallerWrite(caller, std::string_view(bytes).substr(4000));
  AwaitInput(port, 4001);
  EXPECT_EQ(port->inCount, 4001) << "the byte that triggers is stored";
  EXPECT_EQ(In(kCom1 + 4) & 0x03, 0x01) << "RTS off, DTR on";
  // The flow state reads 1 with nothing held, 2 while sending is held and 3 while receiving is
  // held; SoftwareFlowState uses the same numbers.
  EXPECT_EQ(driverTable.HardwareFlowState(port), 3);
  // 4001 - 3501 leaves 500, which is the resume mark itself. RTS must wait for 499, so the two
  // marks are both tested one byte apart.
  std::string got = Take(port, 3501);
  EXPECT_EQ(port->inCount, 500);
  EXPECT_EQ(In(kCom1 + 4) & 0x02, 0) << "still held at 500";
  got += Take(port, 1);
  EXPECT_EQ(port->inCount, 499);
  EXPECT_EQ(In(kCom1 + 4) & 0x03, 0x03) << "RTS back on below 500";
  EXPECT_EQ(driverTable.HardwareFlowState(port), 1);
  got += Take(port, 499);
  EXPECT_TRUE(got == bytes);
}

TEST_F(UartService, OutputHeldWhileCtsIsOffAndResumedByItself) {
  int caller = Attach(0, UartKind::k16550A, 0, 0, 4096);
  PortRecord* port = Open(0);
  EnableHardwareFlow(port, 4000, 500, 0x0A);
  const std::string bytes = Pattern(60000);
  // The caller does not read: the socket fills, the line stops taking bytes and CTS stays off
  // (before that it drops at every idle call's worth of output and comes back when it is written).
  size_t queued = 0;
  uint16_t held = 0;
  for (int pass = 0; pass < 10000; ++pass) {
    while (queued < bytes.size() && driverTable.TransmitReady(port))
      driverTable.PutByte(port, static_cast<uint8_t>(bytes[queued++]));
    held = port->outCount;
    Idle();
    // CTS off is not enough, as it also drops briefly in normal sending. The line counts as stuck
    // once an idle call with CTS off has moved no byte out of the ring.
    if ((port->modemStatus & 0x10) == 0 && port->outCount == held) break;
  }
  ASSERT_EQ(port->modemStatus & 0x10, 0) << "CTS never dropped";
  for (int i = 0; i < 5; ++i) Idle();
  EXPECT_EQ(port->outCount, held) << "nothing is sent while CTS is off";
  EXPECT_EQ(driverTable.HardwareFlowState(port), 2);

  // The output cannot drain while the caller reads nothing, so the wait ends with a timeout code.
  // With bareStatusCodes set, the same code comes without the added 10000.
  DrainOutput(port, 10);
  EXPECT_EQ(portStatus, 12923);
  port->bareStatusCodes = true;
  DrainOutput(port, 3);
  EXPECT_EQ(portStatus, 2923);

  std::string seen;
  for (int pass = 0; pass < 100000 && seen.size() < queued; ++pass) {
    seen += CallerTake(caller);
    // Tops up the ring with the rest of the pattern while the caller reads, so queued grows along
    // with seen until all 60000 bytes are through.
    while (queued < bytes.size() && driverTable.TransmitReady(port))
      driverTable.PutByte(port, static_cast<uint8_t>(bytes[queued++]));
    Idle();
  }
  seen += CallerRead(caller, bytes.size() - seen.size());
  EXPECT_EQ(port->outCount, 0) << "sending resumed by itself";
  EXPECT_TRUE(seen == bytes) << seen.size();
}

TEST_F(UartService, XoffAndXonAreObeyedAndNotStored) {
  int caller = Attach(0);
  PortRecord* port = Open(0);
  // Option 0x02 obeys the caller's flow characters and 0x01 sends them. The marks matter only to
  // 0x01, so zeros are accepted here.
  driverTable.SetSoftwareFlow(port, true, 0, 0, 0x02);
  ASSERT_EQ(portStatus, kPortOk);
  CallerWrite(caller, "\x13");
  for (int i = 0; i < 3; ++i) Idle();
  EXPECT_TRUE(port->xoffReceived);
  EXPECT_EQ(driverTable.SoftwareFlowState(port), 2);
  for (char c : std::string("held")) driverTable.PutByte(port, static_cast<uint8_t>(c));
  for (int i = 0; i < 3; ++i) Idle();
  EXPECT_EQ(CallerTake(caller), "");
  EXPECT_EQ(port->outCount, 4);
  CallerWrite(caller, "\x11");
  EXPECT_EQ(CallerRead(caller, 4), "held");
  EXPECT_FALSE(driverTable.ByteReady(port)) << "flow characters are not stored";
  EXPECT_EQ(driverTable.SoftwareFlowState(port), 1);
}

TEST_F(UartService, XoffSentAtTheFullMarkAndXonBelowTheResumeMark) {
  int caller = Attach(0);
  PortRecord* port = Open(0, 100, 100);
  driverTable.SetSoftwareFlow(port, true, 50, 20, 0x01);
  // Byte 39 of the pattern is 39 * 7 = 273, or 0x11 after the mask, which is XON. Without option
  // 0x02 it is stored as data; were it swallowed, the count would stop at 50 and no XOFF would go
  // out.
  CallerWrite(caller, Pattern(51));
  AwaitInput(port, 51);
  EXPECT_EQ(CallerRead(caller, 1), "\x13");
  EXPECT_EQ(driverTable.SoftwareFlowState(port), 3);
  // 51 - 31 leaves 20, the resume mark itself, so no XON yet; one more byte brings the count below
  // it.
  Take(port, 31);
  EXPECT_EQ(CallerTake(caller), "");
  Take(port, 1);
  EXPECT_EQ(CallerRead(caller, 1), "\x11");
}

TEST_F(UartService, FullInputRingCountsLostBytesAndReportsThemOnce) {
  int caller = Attach(0);
  PortRecord* port = Open(0, 10, 10);
  port->errorProc = Record;
  // 15 bytes for a ring of 10 with no flow control: the first 10 are kept and the 5 latest are
  // dropped, so reading still starts at '0'.
  CallerWrite(caller, "0123456789ABCDE");
  for (int i = 0; i < 5; ++i) Idle();
  EXPECT_EQ(port->inCount, 10);
  EXPECT_EQ(port->lostCount, 5);
  uint8_t byte = 0;
  driverTable.GetByte(port, byte);
  EXPECT_EQ(byte, '0');
  EXPECT_EQ(portStatus, 12921);
  EXPECT_EQ(port->lostCount, 0);
  driverTable.GetByte(port, byte);
  EXPECT_EQ(byte, '1');
  EXPECT_EQ(portStatus, kPortOk);
  EXPECT_EQ(reported, (std::vector<uint16_t>{12921}));
}

TEST_F(UartService, LostBytesPastTheCountersRangeAreStillReported) {
  int caller = Attach(0);
  PortRecord* port = Open(0, 10, 10);
  // 70000 - 10 = 69990 bytes are lost, more than a 16-bit counter holds. A wrapping counter would
  // show 4454.
  const std::string bytes = Pattern(70000);
  std::string_view rest(bytes);
  for (int pass = 0; pass < 100000 && !rest.empty(); ++pass) {
    ssize_t done = ::send(caller, rest.data(), rest.size(), MSG_DONTWAIT);
    if (done > 0) rest.remove_prefix(static_cast<size_t>(done));
    Idle();
  }
  for (int pass = 0; pass < 10; ++pass) Idle();
  EXPECT_EQ(port->inCount, 10);
  EXPECT_EQ(port->lostCount, 0xFFFF) << "the count stops at its top instead of wrapping to none";
  uint8_t byte;
  driverTable.GetByte(port, byte);
  EXPECT_EQ(portStatus, 12921);
}

TEST_F(UartService, LineErrorsComeWithTheNextByteOnePerCall) {
  Attach(0);
  PortRecord* port = Open(0);
  port->errorProc = Record;
  // With the port's interrupts away, 17 bytes in loopback overrun the 16-byte receive FIFO;
  // reactivating takes the overrun in (and, as it does, discards the byte at the head).
  driverTable.DeactivatePort(port, false);
  uart::SetFifo(kCom1, true, 14);
  // 0x10 is loopback: what is written to the transmitter arrives in the UART's own receiver. It is
  // switched off again before the port is reactivated.
  Out(kCom1 + 4, 0x13);
  for (int i = 0; i < 17; ++i) Out(kCom1, static_cast<uint8_t>('a' + i));
  Out(kCom1 + 4, 0x03);
  driverTable.ActivatePort(port, false);
  // 16 of the 17 bytes fit the FIFO and reactivating discards 'a', which leaves 15, starting with
  // 'b'.
  AwaitInput(port, 15);
  // Overrun is already set in lineStatus, so three errors are pending. The overrun code 12901
  // wins, and reporting it clears all three.
  port->lineStatus |= 0x0C;  // parity and framing gathered as well
  uint8_t byte;
  driverTable.GetByte(port, byte);
  EXPECT_EQ(portStatus, 12901);
  EXPECT_EQ(byte, 'b') << "the byte is delivered all the same";
  driverTable.GetByte(port, byte);
  EXPECT_EQ(portStatus, kPortOk) << "one error per call, the others cleared with it";
  EXPECT_EQ(byte, 'c');
  port->lineStatus |= 0x08;
  driverTable.GetByte(port, byte);
  EXPECT_EQ(portStatus, 12903);
  port->lineStatus |= 0x04;
  driverTable.GetByte(port, byte);
  EXPECT_EQ(portStatus, 12902);
  EXPECT_EQ(reported, (std::vector<uint16_t>{12901, 12903, 12902}));
}

TEST_F(UartService, EmptyRingAndPeek) {
  int caller = Attach(0);
  PortRecord* port = Open(0);
  port->errorProc = Record;
  uint8_t byte = 0;
  // 0xFF is also a valid data byte, so portStatus is what tells an empty ring from a received
  // 0xFF. The status is the bare 2922, while errorProc gets it with 10000 added.
  driverTable.GetByte(port, byte);
  EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(portStatus, 2922);
  EXPECT_EQ(reported, (std::vector<uint16_t>{12922}));
  CallerWrite(caller, "ab");
  AwaitInput(port, 2);
  // Peek positions count from 1, the oldest byte. Position 3 of 2 reads as an empty ring, while 0
  // is refused as a bad argument.
  driverTable.PeekByte(port, byte, 1);
  EXPECT_EQ(byte, 'a');
  driverTable.PeekByte(port, byte, 2);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(portStatus, kPortOk);
  driverTable.PeekByte(port, byte, 3);
  EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(portStatus, 2922);
  driverTable.PeekByte(port, byte, 0);
  EXPECT_EQ(portStatus, 18904);
  EXPECT_EQ(port->inCount, 2) << "peeking takes nothing";
  driverTable.GetByte(port, byte);
  EXPECT_EQ(byte, 'a');
}

TEST_F(UartService, FlushBuffersReleasesTheHeldInput) {
  int caller = Attach(0);
  PortRecord* port = Open(0, 100, 100);
  // Both kinds of flow control share the marks 20 and 10, so the 21st byte drops RTS and queues an
  // XOFF. The flush must release both.
  EnableHardwareFlow(port, 20, 10, 0x0A);
  driverTable.SetSoftwareFlow(port, true, 20, 10, 0x01);
  const std::string bytes = Pattern(30);
  CallerWrite(caller, bytes);
  AwaitInput(port, 21);
  for (int i = 0; i < 3; ++i) Idle();
  EXPECT_TRUE(port->hwReceiveHeld);
  EXPECT_LT(port->inCount, 30) << "RTS off holds the rest back";
  EXPECT_EQ(CallerRead(caller, 1), "\x13");
  uint16_t held = port->inCount;
  FlushInput(port);
  EXPECT_FALSE(port->hwReceiveHeld);
  EXPECT_EQ(In(kCom1 + 4) & 0x03, 0x03) << "RTS back on, and the held bytes come in at once";
  uint16_t inFree, outFree, inUsed, outUsed;
  driverTable.BufferStatus(port, inFree, outFree, inUsed, outUsed);
  // The flush discards what was stored; the rest of the 30 bytes waited on the line and came in
  // when RTS rose. If 21 were stored, 9 would follow, too few to pass the full mark again.
  EXPECT_EQ(inUsed, 30 - held);
  EXPECT_EQ(inFree, 100 - inUsed);
  EXPECT_EQ(CallerRead(caller, 1), "\x11") << "XON queued";
  EXPECT_EQ(Take(port, 30 - held), bytes.substr(held)) << "the held bytes follow";
}

TEST_F(UartService, FlowMarksAndOptionsAreChecked) {
  Attach(0);
  PortRecord* port = Open(0, 5000, 5000);
  // Marks are checked only when an option uses them: hardware 0x08 and software 0x02 accept 9,
  // while the receiving options need 10 up to the ring size of 5000 and a resume mark no higher
  // than the full mark. Options 0 are refused outright.
  struct Case {
    bool hardware;
    uint16_t full, resume, options, status;
  } cases[] = {
      {true, 4000, 500, 0x00, 18904},  {true, 5001, 500, 0x02, 18901}, {true, 4000, 9, 0x02, 18901},
      {true, 4000, 4001, 0x02, 18901}, {true, 9, 9, 0x08, 0},          {true, 5000, 10, 0x01, 0},
      {false, 9, 9, 0x01, 18901},      {false, 5001, 10, 0x01, 18901}, {false, 9, 9, 0x02, 0},
      {false, 5000, 10, 0x03, 0},
  };
  for (const Case& c : cases) {
    // Accepted rows change the marks, so both settings go back to 4000 and 500 first; a refused
    // row must then still show 4000.
    driverTable.SetHardwareFlow(port, true, 4000, 500, 0x0A);
    driverTable.SetSoftwareFlow(port, true, 4000, 500, 0x01);
    if (c.hardware) {
      driverTable.SetHardwareFlow(port, true, c.full, c.resume, c.options);
    } else {
      driverTable.SetSoftwareFlow(port, true, c.full, c.resume, c.options);
    }
    EXPECT_EQ(portStatus, c.status) << c.hardware << " " << c.full << " " << c.resume << " " << c.options;
    uint16_t full = c.hardware ? port->hwFullMark : port->swFullMark;
    EXPECT_EQ(full, c.status == 0 ? c.full : 4000) << "a refused setting keeps the previous one";
  }
}

// A caller who stops reading holds the line's output back for as long as it likes: the waits
// without a limit for the UART (here SendBreak's) go through the idle call, where the line moves
// on once the caller reads again, instead of spinning on the register.
TEST_F(UartService, AWaitForAHeldBackLineGoesThroughTheIdleCall) {
  int caller = Attach(0, UartKind::k16550A, 0, 0, 4096);
  PortRecord* port = Open(0);
  size_t queued = 0;
  // Bit 0x20 of the line status means the transmitter can take a byte. The loop feeds the port
  // until that bit stays off, so SendBreak has something to wait for.
  for (int pass = 0; pass < 10000 && (In(kCom1 + 5) & 0x20) != 0; ++pass) {
    while (driverTable.TransmitReady(port)) {
      driverTable.PutByte(port, 'q');
      ++queued;
    }
    Idle();
  }
  ASSERT_EQ(In(kCom1 + 5) & 0x20, 0) << "the line never held the output back";
  int waits = 0;
  std::string seen;
  // The caller starts reading only at the third wait. If SendBreak polled the register without
  // idling, this hook would never run and the wait would never end.
  wait_.onWait = [&](int64_t) {
    if (++waits >= 3) seen += CallerTake(caller);  // the caller reads again
    return false;
  };
  driverTable.SendBreak(port);
  // The hook captures local variables by reference, so it is removed before they go out of scope.
  wait_.onWait = nullptr;
  EXPECT_GE(waits, 3);
  // The break arrives as one more byte after the queued ones. The others are all 'q', so the count
  // of NUL bytes below finds exactly the break.
  seen += CallerRead(caller, queued + 1 - seen.size());
  EXPECT_EQ(seen.size(), queued + 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\0'), 1) << "the break's NUL byte";
}

TEST_F(UartService, SendBreakAndTransmitterEmpty) {
  int caller = Attach(0);
  PortRecord* port = Open(0);
  driverTable.PutByte(port, 'x');
  driverTable.SendBreak(port);
  EXPECT_EQ(portStatus, kPortOk);
  EXPECT_EQ(In(kCom1 + 3) & 0x40, 0) << "break off again";
  // The length 2 is given because a plain C string would end at the NUL that stands for the break.
  // 'x' coming first shows that the break waited for the queued output.
  EXPECT_EQ(CallerRead(caller, 2), std::string("x\0", 2));
  EXPECT_TRUE(TransmitterEmpty(port));
}

}  // namespace
}  // namespace qv
