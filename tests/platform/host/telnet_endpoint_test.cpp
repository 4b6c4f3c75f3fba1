#include "platform/host/lines/telnet_endpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/poller.h"
#include "platform/machine/line.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

TEST(TelnetEndpoint, Framing) {
  Poller poller;
  testkit::SocketPairLine pair = testkit::MakeSocketPairLine(&poller);
  Line line(std::make_unique<TelnetEndpoint>(std::move(pair.endpoint)));
  testkit::LinePeer& client = *pair.peer;
  line.Connect();
  // The door offers to echo, to suppress go-ahead and binary both ways.
  EXPECT_EQ(client.ReadExactly(15), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x03", 15));

  auto take = [&] {  // what an idle call takes in: the poller's look, then the line's reads
    std::string got;
    poller.Wait(0);
    line.AfterIdle();
    while (line.ByteAtHand()) got += static_cast<char>(line.TakeByte());
    return got;
  };
  // Negotiation alone is no data: nothing is delivered, and the door refuses the option.
  client.Send("\xFF\xFB\x1F");
  EXPECT_EQ(take(), "");
  EXPECT_EQ(client.ReadExactly(3), "\xFF\xFE\x1F");  // DONT window size
  // IAC doubled in, negotiation out of the data, and a text-mode client's line ends as CR.
  client.Send(
      std::string("a\xFF\xFF"
                  "b\xFF\xFD\x01\xFF\xFB\x18\r\0x\r\ny\xFF\xFE\x00",
                  19));
  EXPECT_EQ(take(),
            "a\xFF"
            "b\rx\ry");
  EXPECT_EQ(client.ReadExactly(3), "\xFF\xFE\x18");  // DONT terminal type
  // 0xFF goes out doubled.
  line.Send(0xFF);
  line.Send('z');
  line.Flush();
  EXPECT_EQ(client.ReadExactly(3), "\xFF\xFFz");
  // A client in binary mode keeps CR NUL and CR LF as they are.
  client.Send(std::string("\xFF\xFB\x00\r\0\r\n", 7));
  EXPECT_EQ(take(), std::string("\r\0\r\n", 4));
}

// The door asks for the terminal type; the client's answer ends the wait for it: a name, or a
// refusal by WONT (or a DONT), which the negotiation itself takes without a word. A command cut
// between reads counts once whole; data that only looks like one (IAC IAC FC 18) does not.
TEST(TelnetEndpoint, TheTerminalTypeIsAnsweredByANameOrARefusal) {
  const std::string kWont("\xFF\xFC\x18", 3), kDont("\xFF\xFE\x18", 3), kWill("\xFF\xFB\x18", 3);
  const std::string kIs = std::string("\xFF\xFA\x18\x00", 4) + "xterm" + "\xFF\xF0";
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    bool answered;
    std::string data;
  } cases[] = {
      {"WONT", {kWont}, true, ""},
      {"DONT", {kDont}, true, ""},
      {"WONT cut between reads", {kWont.substr(0, 1), kWont.substr(1)}, true, ""},
      {"a name", {kWill + kIs}, true, ""},
      {"WILL alone", {kWill}, false, ""},
      {"data like a WONT", {std::string("\xFF\xFF\xFC\x18", 4)}, false, "\xFF\xFC\x18"},
  };
  for (const Case& c : cases) {
    Poller poller;
    testkit::SocketPairLine pair = testkit::MakeSocketPairLine(&poller);
    auto made = std::make_unique<TelnetEndpoint>(std::move(pair.endpoint), true);
    TelnetEndpoint* telnet = made.get();
    Line line(std::move(made));
    line.Connect();
    std::string data;
    for (const std::string& read : c.reads) {
      pair.peer->Send(read);  // at hand on the socket pair's other end at once
      poller.Wait(0);
      line.AfterIdle();
      while (line.ByteAtHand()) data += static_cast<char>(line.TakeByte());
    }
    EXPECT_EQ(telnet->terminalTypeAnswered(), c.answered) << c.what;
    EXPECT_EQ(data, c.data) << c.what;
  }
}

}  // namespace
}  // namespace qv::host
