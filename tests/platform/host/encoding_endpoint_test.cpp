#include "platform/host/lines/encoding_endpoint.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/lines/telnet_endpoint.h"
#include "platform/host/poller.h"
#include "platform/machine/line.h"
#include "platform/machine/machine.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

const std::string kNegotiation("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x03", 15);
const std::string kProbe(kEncodingProbe);
const std::string kErase(kEncodingProbeErase);
constexpr uint64_t kKeyHold = 200000;

// A line of the software PC with the caller's encoding (and telnet below it when asked) on one
// end of a socket pair; the test plays the caller on the other. Its waits move a fake clock on.
struct EncodedLine {
  EncodedLine(LineEncoding encoding, bool telnet) {
    testkit::SocketPairLine pair = testkit::MakeSocketPairLine(&poller);
    std::unique_ptr<LineEndpoint> inner = std::move(pair.endpoint);
    TelnetEndpoint* telnetEndpoint = nullptr;
    if (telnet) {
      auto made = std::make_unique<TelnetEndpoint>(std::move(inner), encoding == LineEncoding::kAuto);
      telnetEndpoint = made.get();
      inner = std::move(made);
    }
    auto made = std::make_unique<EncodingEndpoint>(std::move(inner), encoding, telnetEndpoint, clock, &wait, kKeyHold);
    endpoint = made.get();
    line = std::make_unique<Line>(std::move(made));
    caller = std::move(pair.peer);
  }
  void Send(const std::string& bytes) {
    for (char c : bytes) line->Send(static_cast<uint8_t>(c));
    line->Flush();
  }
  // What an idle call takes in: the poller's look, then the line's reads.
  std::string Take() {
    std::string got;
    poller.Wait(0);
    line->AfterIdle();
    while (line->ByteAtHand()) got += static_cast<char>(line->TakeByte());
    return got;
  }

  Poller poller;
  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  EncodingEndpoint* endpoint;
  std::unique_ptr<Line> line;
  std::unique_ptr<testkit::LinePeer> caller;
};

TEST(EncodingEndpoint, Utf8IsEncodedBeforeTelnetAndDecodedAfterIt) {
  EncodedLine utf8(LineEncoding::kUtf8, true);
  utf8.line->Connect();
  EXPECT_EQ(utf8.caller->ReadExactly(kNegotiation.size()), kNegotiation);
  // The door's 0xFF is the no-break space: nothing for telnet to double.
  utf8.Send("\xFF\xDB\x1b[2J");
  EXPECT_EQ(utf8.caller->ReadExactly(12), "\xC2\xA0█\x1b[2J\x1b[H");
  // A data 0xFF (IAC IAC) is no UTF-8: dropped; a character and a raw client's Enter arrive.
  utf8.caller->Send("\xFF\xFF\xC3\xA9\n");
  EXPECT_EQ(utf8.Take(), "\x82\r");

  EncodedLine cp437(LineEncoding::kCp437, true);
  cp437.line->Connect();
  EXPECT_EQ(cp437.caller->ReadExactly(kNegotiation.size()), kNegotiation);
  // The clear homes the cursor on every encoding.
  cp437.Send("\xFF\xDB\x1b[2J");
  EXPECT_EQ(cp437.caller->ReadExactly(10), "\xFF\xFF\xDB\x1b[2J\x1b[H");
  cp437.caller->Send("\xFF\xFF\xC3\xA9\n\x1bOB");
  EXPECT_EQ(cp437.Take(), "\xFF\xC3\xA9\n\x1b[B");
}

TEST(EncodingEndpoint, AutoProbesTheTerminalBeforeTheDoorsFirstByte) {
  struct Case {
    const char* what;
    std::string answer;  // what the caller has sent before the probe is read
    LineEncoding chosen;
    std::string keys;  // what the door gets of it
  } cases[] = {
      {"a UTF-8 terminal", "k\x1b[7;2Rj\xC3\xA9\n", LineEncoding::kUtf8, "kj\x82\r"},
      {"an 8-bit terminal", "\x1b[24;3Rk\n", LineEncoding::kCp437, "k\n"},
      {"no answer", "k", LineEncoding::kCp437, "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncodedLine line(LineEncoding::kAuto, false);
    line.caller->Send(c.answer);
    line.line->Connect();
    EXPECT_EQ(line.endpoint->encoding(), c.chosen);
    EXPECT_EQ(line.caller->ReadExactly(kProbe.size() + kErase.size()), kProbe + kErase);
    EXPECT_EQ(line.Take(), c.keys);
    line.Send("\xDB");
    EXPECT_EQ(line.caller->ReadExactly(c.chosen == LineEncoding::kUtf8 ? 3 : 1),
              c.chosen == LineEncoding::kUtf8 ? "█" : "\xDB");
  }
}

TEST(EncodingEndpoint, ALateAnswerToTheProbeNeverReachesTheDoor) {
  EncodedLine line(LineEncoding::kAuto, false);
  line.line->Connect();
  EXPECT_EQ(line.endpoint->encoding(), LineEncoding::kCp437);
  line.caller->Send("a\x1b[5;2Rb");
  EXPECT_EQ(line.Take(), "ab");
}

TEST(EncodingEndpoint, ACallerWhoFloodsTheProbeLosesNothing) {
  EncodedLine line(LineEncoding::kAuto, false);
  const std::string flood(100000, 'x');
  line.caller->Send(flood);
  line.line->Connect();
  EXPECT_EQ(line.endpoint->encoding(), LineEncoding::kCp437);
  std::string got;
  for (int idle = 0; idle < 100 && got.size() < flood.size(); ++idle) got += line.Take();
  EXPECT_EQ(got, flood);
}

TEST(EncodingEndpoint, ATelnetTerminalTypeSettlesAutoFirst) {
  const std::string kWillTerminalType("\xFF\xFB\x18", 3);
  auto terminalTypeIs = [](const std::string& name) { return std::string("\xFF\xFA\x18\x00", 4) + name + "\xFF\xF0"; };
  const std::string kAskTerminalType("\xFF\xFD\x18", 3);
  const std::string kSendTerminalType("\xFF\xFA\x18\x01\xFF\xF0", 6);

  // A BBS terminal by its name: code page 437 without the probe.
  EncodedLine bbs(LineEncoding::kAuto, true);
  bbs.caller->Send(kWillTerminalType + terminalTypeIs("SyncTERM") + "k");
  bbs.line->Connect();
  EXPECT_EQ(bbs.endpoint->encoding(), LineEncoding::kCp437);
  EXPECT_EQ(bbs.Take(), "k");
  bbs.Send("\xDB");
  std::string wire =
      bbs.caller->ReadExactly(kNegotiation.size() + kAskTerminalType.size() + kSendTerminalType.size() + 1);
  EXPECT_EQ(wire, kNegotiation + kAskTerminalType + kSendTerminalType + "\xDB");

  // An everyday terminal's name settles nothing (it may run under a CP437 converter): the probe.
  EncodedLine xterm(LineEncoding::kAuto, true);
  xterm.caller->Send(kWillTerminalType + terminalTypeIs("xterm-256color") + "\x1b[1;2R");
  xterm.line->Connect();
  EXPECT_EQ(xterm.endpoint->encoding(), LineEncoding::kUtf8);
  wire = xterm.caller->ReadExactly(kNegotiation.size() + kAskTerminalType.size() + kSendTerminalType.size() +
                                   kProbe.size() + kErase.size());
  EXPECT_EQ(wire, kNegotiation + kAskTerminalType + kSendTerminalType + kProbe + kErase);

  // A client that will not name one (WONT, or DONT) ends the wait for the name at once: with the
  // probe answered too, no time passes before the door's first byte.
  for (const std::string& refusal : {std::string("\xFF\xFC\x18", 3), std::string("\xFF\xFE\x18", 3)}) {
    EncodedLine refusing(LineEncoding::kAuto, true);
    refusing.caller->Send(refusal + "\x1b[1;2R");
    refusing.line->Connect();
    EXPECT_EQ(refusing.endpoint->encoding(), LineEncoding::kUtf8);
    EXPECT_EQ(refusing.wait.waitedMicros(), 0u)
        << "waited for the name after " << (refusal[1] == '\xFC' ? "WONT" : "DONT");
  }
}

// COM1 of a software PC on the fake clock, its caller's encoding over a memory line, and the
// caller's bytes arriving at given moments while the PC idles as a key wait does.
struct TimedLine {
  explicit TimedLine(LineEncoding encoding) {
    auto memory = std::make_unique<testkit::MemoryEndpoint>();
    wire = memory.get();
    machine.AttachLine(
        0, std::make_unique<EncodingEndpoint>(std::move(memory), encoding, nullptr, clock, &wait, kKeyHold));
    line = machine.line(0);
    wait.onWait = [this](int64_t timeout) {
      if (arrivals.empty() || arrivals.begin()->first > clock.MicrosSinceMidnight() + static_cast<uint64_t>(timeout))
        return false;
      clock.AdvanceMicros(arrivals.begin()->first - clock.MicrosSinceMidnight());
      wire->toRead += arrivals.begin()->second;
      arrivals.erase(arrivals.begin());
      return true;
    };
  }
  // The caller sends bytes micros after the start.
  void At(uint64_t micros, const std::string& bytes) { arrivals.emplace(start + micros, bytes); }
  // Idles for up to two seconds; each run of bytes the door could read, with the milliseconds
  // after the start at which it was there ("ms:bytes", joined by "|").
  std::string Received() {
    std::string got;
    while (clock.MicrosSinceMidnight() < start + 2000000) {
      machine.Idle(18);
      if (!line->ByteAtHand()) continue;
      if (!got.empty()) got += '|';
      got += std::to_string((clock.MicrosSinceMidnight() - start) / 1000) + ":";
      while (line->ByteAtHand()) got += static_cast<char>(line->TakeByte());
    }
    return got;
  }

  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  Machine machine{clock, wait};
  testkit::MemoryEndpoint* wire;
  Line* line;
  uint64_t start = clock.MicrosSinceMidnight();
  std::multimap<uint64_t, std::string> arrivals;
};

TEST(EncodingEndpoint, AKeyCutAcrossReadsIsOneKeyAndComesWhenItsRestDoes) {
  struct Case {
    const char* what;
    LineEncoding encoding;
    std::vector<std::pair<uint64_t, std::string>> arrivals;
    std::string received;
  } cases[] = {
      {"ESC O, B 5 ms later", LineEncoding::kCp437, {{0, "\x1bO"}, {5000, "B"}}, "5:\x1b[B"},
      {"ESC O, B 60 ms later", LineEncoding::kUtf8, {{0, "\x1bO"}, {60000, "B"}}, "60:\x1b[B"},
      // Given as it is when the Esc guard would have given up on it, not at the next second.
      {"ESC O and no letter", LineEncoding::kCp437, {{0, "\x1bO"}}, "200:\x1bO"},
      {"CR, LF 60 ms later on a code page 437 line", LineEncoding::kCp437, {{0, "\r"}, {60000, "\n"}}, "0:\r"},
      {"CR, NUL 60 ms later", LineEncoding::kCp437, {{0, "\r"}, {60000, std::string("\0", 1)}}, "0:\r"},
      {"CR, LF past the hold", LineEncoding::kCp437, {{0, "\r"}, {300000, "\n"}}, "0:\r|300:\n"},
  };
  for (const Case& c : cases) {
    TimedLine line(c.encoding);
    line.line->Connect();
    for (const auto& [micros, bytes] : c.arrivals) line.At(micros, bytes);
    EXPECT_EQ(line.Received(), c.received) << c.what;
  }
}

TEST(EncodingEndpoint, WhatTheCallerTypedDuringTheProbeIsReadAtTheNextIdleCall) {
  TimedLine line(LineEncoding::kAuto);
  line.wire->toRead = "\x1b[B";  // Down, while the terminal does not answer the probe
  line.line->Connect();
  ASSERT_EQ(line.wire->sent, std::string(kProbe) + std::string(kErase));
  const uint64_t waited = line.wait.waitedMicros();
  line.machine.Idle(18);
  EXPECT_EQ(line.wait.waitedMicros(), waited) << "the idle call slept";
  ASSERT_TRUE(line.line->ByteAtHand());
  std::string got;
  while (line.line->ByteAtHand()) got += static_cast<char>(line.line->TakeByte());
  EXPECT_EQ(got, "\x1b[B");
}

// A file transfer's bytes: every value, and the runs an encoding or the key forms would change.
std::string EveryByte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes + "\r\n\n\r\x1bOA\x1b[5;2R\xC3\xA9\x18\x18\x18\x18\x18\xFF\xFF";
}

std::string IacDoubled(const std::string& bytes) {
  std::string doubled;
  for (char c : bytes) doubled += c == '\xFF' ? std::string("\xFF\xFF") : std::string(1, c);
  return doubled;
}

TEST(EncodingEndpoint, ATransparentLinePassesEveryByteAndItsEncodingComesBackFresh) {
  struct Case {
    const char* what;
    LineEncoding encoding;
    bool telnet;
  } cases[] = {
      {"UTF-8 under telnet", LineEncoding::kUtf8, true},
      {"UTF-8", LineEncoding::kUtf8, false},
      {"code page 437 under telnet", LineEncoding::kCp437, true},
  };
  const std::string every = EveryByte();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool utf8 = c.encoding == LineEncoding::kUtf8;
    EncodedLine line(c.encoding, c.telnet);
    line.line->Connect();
    if (c.telnet) {
      EXPECT_EQ(line.caller->ReadExactly(kNegotiation.size()), kNegotiation);
      line.caller->Send(std::string("\xFF\xFB\x00", 3));  // the client sends binary: CR LF stays
    }
    // A sequence the door has begun and a character the caller has begun, both cut by the switch.
    line.Send("\x1b[2");
    line.caller->Send("\xC3");
    EXPECT_EQ(line.Take(), utf8 ? "" : "\xC3");
    ASSERT_TRUE(line.line->SetTransparent(true));

    line.Send(every);
    const std::string wire = "\x1b[2" + (c.telnet ? IacDoubled(every) : every);
    EXPECT_EQ(line.caller->ReadExactly(wire.size()), wire);
    line.caller->Send(c.telnet ? IacDoubled(every) : every);
    std::string got;
    for (int idle = 0; idle < 100 && got.size() < every.size(); ++idle) got += line.Take();
    EXPECT_EQ(got, every);

    ASSERT_TRUE(line.line->SetTransparent(false));
    // Neither the door's sequence nor the caller's character goes on: "J" is text, the lone
    // continuation byte is no character, and the key forms are back.
    line.Send("J\xDB");
    EXPECT_EQ(line.caller->ReadExactly(utf8 ? 4 : 2), utf8 ? "J█" : "J\xDB");
    line.caller->Send("\xA9\r\n\x1bOB");
    EXPECT_EQ(line.Take(), utf8 ? "\r\x1b[B" : "\xA9\r\x1b[B");
  }
}

TEST(EncodingEndpoint, WhatTheDoorSentBeforeTheSwitchGoesFirstAndEncoded) {
  // Encoded bytes the line has not taken yet: they wait in the encoding and go out before the
  // transparent ones.
  auto utf8Wire = std::make_unique<testkit::MemoryEndpoint>();
  testkit::MemoryEndpoint* utf8Sent = utf8Wire.get();
  utf8Sent->room = 0;
  testkit::FakeClock clock;
  Line utf8(
      std::make_unique<EncodingEndpoint>(std::move(utf8Wire), LineEncoding::kUtf8, nullptr, clock, nullptr, kKeyHold));
  utf8.Connect();
  utf8.Send(0xDB);
  utf8.Flush();
  ASSERT_TRUE(utf8.SetTransparent(true));
  utf8.Send(0xDB);
  utf8Sent->room = SIZE_MAX;
  utf8.Flush();
  EXPECT_EQ(utf8Sent->sent, "█\xDB");

  // Bytes the line itself still holds (its endpoint takes nothing): no switch until they have
  // gone.
  auto wire = std::make_unique<testkit::MemoryEndpoint>();
  testkit::MemoryEndpoint* sent = wire.get();
  sent->room = 0;
  Line line(std::move(wire));
  line.Connect();
  line.Send('a');
  EXPECT_FALSE(line.SetTransparent(true));
  sent->room = SIZE_MAX;
  EXPECT_TRUE(line.SetTransparent(true));
  EXPECT_EQ(sent->sent, "a");
}

}  // namespace
}  // namespace qv::host
