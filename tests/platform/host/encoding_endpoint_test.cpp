#include "platform/host/encoding_endpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/poller.h"
#include "platform/host/telnet_endpoint.h"
#include "platform/machine/line.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

const std::string kNegotiation("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x03", 15);
const std::string kProbe(kEncodingProbe);
const std::string kErase(kEncodingProbeErase);

// A line of the software PC with the caller's encoding (and telnet below it when asked) on one
// end of a socket pair; the test plays the caller on the other.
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
    auto made = std::make_unique<EncodingEndpoint>(std::move(inner), encoding, telnetEndpoint, &poller);
    endpoint = made.get();
    line = std::make_unique<Line>(std::move(made));
    caller = std::move(pair.peer);
  }
  void Send(const std::string& bytes) {
    for (char c : bytes) line->Send(static_cast<uint8_t>(c));
    line->Flush();
  }
  std::string Take() {
    std::string got;
    line->AfterIdle();
    while (line->ByteAtHand()) got += static_cast<char>(line->TakeByte());
    return got;
  }

  Poller poller;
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
  cp437.Send("\xFF\xDB\x1b[2J");
  EXPECT_EQ(cp437.caller->ReadExactly(7), "\xFF\xFF\xDB\x1b[2J");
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
}

}  // namespace
}  // namespace qv::host
