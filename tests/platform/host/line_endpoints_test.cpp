#include "platform/host/lines/line_endpoints.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/lines/caller_wait.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "testkit/door_process.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {
using namespace uart;

// The lines here wait in the real poll loop, so their keys are timed by the real clock.
HostClock& Clock() {
  static LinuxClock clock;
  return clock;
}
constexpr uint64_t kKeyHold = 200000;

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Standard error goes to a pipe while this lives; Line() returns the first line written there
// (the endpoint says where it listens, or its pty's name), while open() may still be running.
class StderrLine {
 public:
  StderrLine() {
    EXPECT_EQ(pipe(pipe_), 0);
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(pipe_[1], 2);
  }
  ~StderrLine() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::string Line() {
    std::string line;
    char c;
    while (line.empty() || line.back() != '\n') {
      pollfd p{pipe_[0], POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0 || read(pipe_[0], &c, 1) != 1) break;
      line += c;
    }
    return line;
  }

 private:
  int pipe_[2];
  int saved_;
};

sockaddr_in Loopback(uint16_t port = 0) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A line endpoint and the caller's end of it (opened already where opening waits for the caller).
struct Connected {
  std::unique_ptr<LineEndpoint> endpoint;
  std::unique_ptr<testkit::LinePeer> peer;
};

Connected SocketPair(Poller& poller) {
  testkit::SocketPairLine line = testkit::MakeSocketPairLine(&poller);
  return {std::move(line.endpoint), std::move(line.peer)};
}

Connected Tcp(Poller& poller) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback();
  EXPECT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(server, 1), 0);
  std::string error;
  Connected c;
  c.endpoint =
      MakeLineEndpoint("tcp:127.0.0.1:" + std::to_string(PortOf(server)), "COM1", &poller, Clock(), kKeyHold, error);
  EXPECT_TRUE(c.endpoint) << error;
  EXPECT_TRUE(c.endpoint->Open());  // connects into the backlog
  c.peer = std::make_unique<testkit::LinePeer>(accept(server, nullptr, nullptr));
  close(server);
  return c;
}

Connected Listen(Poller& poller) {
  std::string error;
  Connected c;
  c.endpoint = MakeLineEndpoint("listen:127.0.0.1:0", "COM2", &poller, Clock(), kKeyHold, error);
  EXPECT_TRUE(c.endpoint) << error;
  StderrLine said;
  bool opened = false;
  std::thread waiting([&] { opened = c.endpoint->Open(); });
  // "quorvelin: COM2 listening on 127.0.0.1:PORT; connect with: telnet 127.0.0.1 PORT"
  std::string line = said.Line();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1))));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << line;
  waiting.join();
  EXPECT_TRUE(opened);
  c.peer = std::make_unique<testkit::LinePeer>(fd);
  return c;
}

Connected Pty(Poller& poller) {
  std::string error;
  Connected c;
  c.endpoint = MakeLineEndpoint("pty", "COM3", &poller, Clock(), kKeyHold, error);
  EXPECT_TRUE(c.endpoint) << error;
  std::string line;
  {
    StderrLine said;
    EXPECT_TRUE(c.endpoint->Open());
    line = said.Line();  // "quorvelin: COM3 is /dev/pts/N"
  }
  std::string path = line.substr(line.rfind(' ') + 1);
  path.pop_back();
  c.peer = std::make_unique<testkit::LinePeer>(open(path.c_str(), O_RDWR | O_NOCTTY));
  EXPECT_GE(c.peer->fd(), 0) << path;
  termios raw;
  tcgetattr(c.peer->fd(), &raw);
  cfmakeraw(&raw);
  tcsetattr(c.peer->fd(), TCSANOW, &raw);
  return c;
}

// tty: on a pseudo-terminal's slave: a terminal without modem lines, whose caller holds the master.
Connected TtyOnPty(Poller& poller) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  std::string error;
  Connected c;
  c.endpoint = MakeLineEndpoint(std::string("tty:") + ptsname(master), "COM4", &poller, Clock(), kKeyHold, error);
  EXPECT_TRUE(c.endpoint) << error;
  c.peer = std::make_unique<testkit::LinePeer>(master);
  return c;
}

struct Kind {
  const char* name;
  Connected (*make)(Poller&);
};
const Kind kKinds[] = {{"socketpair", SocketPair}, {"tcp", Tcp}, {"listen", Listen}, {"pty", Pty}, {"tty", TtyOnPty}};

// COM1 of a software PC that waits in the real poll loop.
struct Pc {
  testkit::FakeClock clock;
  Poller poller;
  Machine machine{clock, poller};
  uint8_t In(uint8_t offset) { return machine.bus().In(0x3F8 + offset); }
  void Out(uint8_t offset, uint8_t value) { machine.bus().Out(0x3F8 + offset, value); }
};

TEST(LineEndpoints, BytesBothWaysThenTheCallerHangsUp) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Pc pc;
    Connected c = kind.make(pc.poller);
    testkit::LinePeer& peer = *c.peer;
    pc.machine.AttachLine(0, std::move(c.endpoint));
    EXPECT_EQ(pc.In(kMsr) & 0xF0, kMsrDcd | kMsrDsr | kMsrCts);
    for (char byte : AllBytes()) pc.Out(kThr, static_cast<uint8_t>(byte));
    pc.machine.Idle();
    // FF clears the sysop's screen: on a line that a description made, the caller's clears too,
    // and homes (a bare socket pair carries the bytes as they are).
    std::string wire = AllBytes();
    if (kind.make != SocketPair) wire.insert(0x0D, "\x1b[2J\x1b[H");
    EXPECT_EQ(peer.ReadExactly(wire.size()), wire);

    peer.Send(AllBytes());
    std::string got;
    for (int i = 0; i < 100 && got.size() < 256; ++i) {
      pc.machine.Idle();  // waits in poll() for the bytes
      while (pc.In(kLsr) & kLsrDr) got += static_cast<char>(pc.In(kRbr));
    }
    EXPECT_EQ(got, AllBytes());

    peer.Close();
    pc.machine.Idle();
    EXPECT_EQ(pc.In(kMsr) & (kMsrDcd | 0x08), 0x08) << "carrier off, with its change, in one idle call";
    pc.Out(kThr, 'x');  // nobody there: no signal, no error, the byte is gone
    pc.machine.Idle();
    EXPECT_NE(pc.In(kLsr) & kLsrThre, 0);
  }
}

// A caller whose connection is reset, not closed: the door's next read or write fails with
// ECONNRESET or EPIPE, which is a hang-up like any other.
TEST(LineEndpoints, AResetConnectionDropsTheCarrier) {
  for (Connected (*make)(Poller&) : {Tcp, Listen}) {
    Pc pc;
    Connected c = make(pc.poller);
    pc.machine.AttachLine(0, std::move(c.endpoint));
    EXPECT_NE(pc.In(kMsr) & kMsrDcd, 0);
    pc.Out(kThr, 'a');
    pc.machine.Idle();
    linger reset{1, 0};
    ASSERT_EQ(setsockopt(c.peer->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    c.peer->Close();  // linger 0 with a byte unread: the caller's end sends RST
    pc.machine.Idle();
    EXPECT_EQ(pc.In(kMsr) & (kMsrDcd | 0x08), 0x08) << "carrier off, with its change, in one idle call";
    for (char byte : AllBytes()) pc.Out(kThr, static_cast<uint8_t>(byte));
    pc.machine.Idle();  // writes to a reset connection: no signal, the bytes are gone
    EXPECT_NE(pc.In(kLsr) & kLsrThre, 0);
    EXPECT_EQ(pc.In(kMsr) & kMsrDcd, 0);
  }
}

TEST(LineEndpoints, DtrDroppedOnAStreamEndsTheCall) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Pc pc;
    Connected c = kind.make(pc.poller);
    testkit::LinePeer& peer = *c.peer;
    pc.machine.AttachLine(0, std::move(c.endpoint));
    pc.Out(kThr, 'b');
    pc.Out(kThr, 'y');
    pc.Out(kThr, 'e');
    pc.Out(kMcr, kMcrRts);  // DTR off: what was sent still goes, then the call ends
    // (A pty's hang-up flushes what its slave has not read yet.)
    if (std::string(kind.name) != "pty") {
      EXPECT_EQ(peer.ReadExactly(3), "bye");
    }
    EXPECT_TRUE(peer.WaitForEnd());
    EXPECT_EQ(pc.In(kMsr) & (kMsrDcd | kMsrDsr), 0);
  }
}

TEST(LineEndpoints, TelnetAndAnEncodingInAnyOrder) {
  Poller poller;
  for (const char* description : {"stdio+utf8", "stdio+telnet+utf8", "stdio+UTF8+telnet", "stdio+auto+telnet",
                                  "stdio+cp437", "stdio+utf8+utf8"}) {
    std::string error;
    EXPECT_NE(MakeLineEndpoint(description, "COM1", &poller, Clock(), kKeyHold, error), nullptr)
        << description << ": " << error;
  }
}

TEST(LineEndpoints, BadSpecsAreClearErrorsThatNameTheBadPart) {
  Poller poller;
  testkit::TempDir dir;
  const std::string file = dir.Write("not-a-tty", "the host's data");
  struct Case {
    const char* description;
    const char* says;
  };
  const Case cases[] = {
      {"serial", "is not a line (tty:DEVICE, fd:N"},
      {"fd:", "is not a descriptor number"},
      {"fd:x", "'x' is not a descriptor number"},
      {"fd:987654", "descriptor 987654 is closed, not a socket, a terminal or a pipe the host left open"},
      {"fd:3+telent", "unknown line option 'telent' (the options are +telnet and one of +cp437, +utf8, +auto)"},
      {"tcp:nohost", "is not a line"},
      {"tcp::23", "is not a line"},
      {"tcp:127.0.0.1:99999", "port 99999 is out of range (1 to 65535)"},
      {"tcp:127.0.0.1:0", "port 0 is out of range (1 to 65535)"},
      {"listen:127.0.0.1:70000", "port 70000 is out of range (0 to 65535)"},
      {"tcp:127.0.0.1:no-such-service", "port 'no-such-service' is neither a number nor a service"},
      {"listen:", "is not a line"},
      {"tty:/no/such/tty", "/no/such/tty: No such file or directory"},
      {"tty:/tmp", "/tmp: Is a directory"},
      {"+telnet", "is not a line"},
      {"pty+telnet+telnet", "+telnet is given twice"},
      {"+utf8", "is not a line"},
      {"pty+utf8+auto", "names two encodings (+utf8 and +auto)"},
      {"pty+latin1", "unknown line option 'latin1'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(MakeLineEndpoint(c.description, "COM1", &poller, Clock(), kKeyHold, error), nullptr) << c.description;
    EXPECT_TRUE(error.starts_with("COM1: ")) << c.description << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.description << ": " << error;
  }
  // A regular file is no serial line: refused before anything is written into it.
  std::string error;
  EXPECT_EQ(MakeLineEndpoint("tty:" + file, "COM1", &poller, Clock(), kKeyHold, error), nullptr);
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
  EXPECT_EQ(dir.Read("not-a-tty"), "the host's data");
}

// A descriptor the host hands over is taken only as a socket, a terminal or a pipe: anything
// else would have the session written into it, or its bytes read as keys.
TEST(LineEndpoints, AHandedOverDescriptorIsASocketATerminalOrAPipe) {
  testkit::TempDir dir;
  int sockets[2], pipeFds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(pipe(pipeFds), 0);
  const int master = testkit::HostPty(80, 24);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  const int file = open(dir.Write("host-data", "x").c_str(), O_RDWR);
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const int null = open("/dev/null", O_RDWR);
  const int closed = dup(file);
  close(closed);
  struct Case {
    int fd;
    const char* what;  // empty: taken
  } cases[] = {
      {sockets[0], ""},
      {pipeFds[0], ""},
      {pipeFds[1], ""},
      {terminal, ""},
      {master, ""},
      {file, "a regular file"},
      {directory, "a directory"},
      {null, "a character device that is not a terminal"},
      {closed, "closed"},
      {-1, "closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusedLineDescriptor(c.fd), c.what) << c.fd;
  for (int fd : {sockets[0], sockets[1], pipeFds[0], pipeFds[1], master, terminal, file, directory, null}) close(fd);
}

// Descriptors 1 and 2 are the door's own output and error: a line only where they are the
// connection on standard input too, as on a host's pseudo-terminal.
TEST(LineEndpoints, StandardOutputOrErrorIsALineOnlyAsTheConnectionOnStandardInput) {
  // In a child, with 0 and 1 one socket and 2 a pipe to the host's log: 1 is taken, 2 is not.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int sockets[2], log[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || pipe(log) != 0) _exit(10);
    dup2(sockets[0], 0);
    dup2(sockets[0], 1);
    dup2(log[1], 2);
    const bool outputTaken = RefusedLineDescriptor(1).empty();
    const bool errorRefused =
        RefusedLineDescriptor(2) == "the door's standard error, which is not the connection on its standard input";
    dup2(sockets[1], 1);  // another socket: not the connection on standard input
    const bool otherRefused = !RefusedLineDescriptor(1).empty();
    _exit(outputTaken && errorRefused && otherRefused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What is written to a descriptor reaches the caller when it is the file the line is on.
TEST(LineEndpoints, WhetherADescriptorIsTheLinesFile) {
  int pipeFds[2], otherPipe[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(pipe(otherPipe), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // A terminal opened twice: two files of one device, as a host's pty is the door's 0, 1 and 2.
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  const int slaveAgain = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  const int input = dup(0);
  const auto fd = [](int n) { return "fd:" + std::to_string(n); };
  struct Case {
    std::string line;
    int descriptor;
    bool same;
  } cases[] = {
      {fd(pipeFds[0]), pipeFds[1], true},  // the other end of the same pipe
      {fd(pipeFds[0]) + "+telnet+utf8", pipeFds[0], true},
      {fd(pipeFds[0]), otherPipe[1], false},
      {fd(slave), slaveAgain, true},
      {"tty:" + terminal, slaveAgain, true},
      {fd(slave), pipeFds[1], false},
      {"stdio", input, true},
      {"tcp:127.0.0.1:23", input, false},
      {"pty", slave, false},
      {"fd:x", input, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLineFile(c.line, c.descriptor), c.same) << c.line << " " << c.descriptor;
  for (int f : {pipeFds[0], pipeFds[1], otherPipe[0], otherPipe[1], master, slave, slaveAgain, input}) close(f);
}

TEST(LineEndpoints, AConnectionRefusedIsACallWithoutCarrier) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback();
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  uint16_t port = PortOf(server);
  close(server);  // nobody listens there now
  Pc pc;
  std::string error;
  auto endpoint =
      MakeLineEndpoint("tcp:127.0.0.1:" + std::to_string(port), "COM1", &pc.poller, Clock(), kKeyHold, error);
  ASSERT_TRUE(endpoint);
  pc.machine.AttachLine(0, std::move(endpoint));
  StderrLine said;
  EXPECT_EQ(pc.In(kMsr) & kMsrDcd, 0);
  EXPECT_NE(said.Line().find("cannot connect"), std::string::npos);
  pc.Out(kThr, 'x');
  EXPECT_NE(pc.In(kLsr) & kLsrThre, 0);
}

uint16_t FreePort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback();
  EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  uint16_t port = PortOf(probe);
  close(probe);
  return port;
}

// A listen: line waits for its caller in passes of the program's own wait (the console live),
// and says from where the caller came. A pass may end the program: the listening socket goes
// with it, so that the port is free for the next door.
TEST(LineEndpoints, AListenLineWaitsInThePassesOfTheProgramsWait) {
  Poller poller;
  const uint16_t port = FreePort();
  int passes = 0;
  int caller = -1;
  SetCallerWaitPass([&] {
    if (++passes == 2) {
      caller = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = Loopback(port);
      EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    poller.Wait(100000);
  });
  std::string error;
  auto endpoint =
      MakeLineEndpoint("listen:127.0.0.1:" + std::to_string(port), "COM2", &poller, Clock(), kKeyHold, error);
  ASSERT_TRUE(endpoint) << error;
  {
    StderrLine said;
    EXPECT_TRUE(endpoint->Open());
    EXPECT_NE(said.Line().find("COM2 listening on 127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_NE(said.Line().find("COM2: a caller from 127.0.0.1 port "), std::string::npos);
  }
  EXPECT_GE(passes, 2);
  close(caller);
  endpoint.reset();

  const uint16_t other = FreePort();
  SetCallerWaitPass([] { throw std::runtime_error("the program ends"); });
  auto ended = MakeLineEndpoint("listen:127.0.0.1:" + std::to_string(other), "COM2", &poller, Clock(), kKeyHold, error);
  ASSERT_TRUE(ended) << error;
  {
    StderrLine said;
    EXPECT_THROW(ended->Open(), std::runtime_error);
  }
  SetCallerWaitPass(nullptr);
  EXPECT_TRUE(poller.Empty()) << "the wait's descriptor left the poller";
  int again = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(other);
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "the port is free again";
  close(again);
}

// The child process runs a line on its stdio; the test is its caller on pipes.
TEST(LineEndpoints, StdioOfAChildProcess) {
  int toChild[2], fromChild[2], hold[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], hold[1]}) close(fd);
    Poller poller;
    std::string error;
    Line line(MakeLineEndpoint("stdio", "COM1", &poller, Clock(), kKeyHold, error));
    line.Connect();
    std::string got;
    for (int i = 0; i < 1000 && got.size() < 4; ++i) {
      line.BeforeIdle();
      poller.Wait(1000000);
      line.AfterIdle();
      while (line.ByteAtHand()) got += static_cast<char>(line.TakeByte());
    }
    if (got != "ping") _exit(2);
    for (char c : std::string("pong")) line.Send(static_cast<uint8_t>(c));
    line.SetOutputs(false, true);  // DTR off: the caller reads end of file
    char c;
    ssize_t ignored = read(hold[0], &c, 1);  // stays alive until the test has seen it
    (void)ignored;
    // The caller has gone: writing now is an error, not SIGPIPE.
    for (int i = 0; i < 8192; ++i) line.Send('z');
    line.Flush();
    _exit(line.Carrier() ? 3 : 0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  close(hold[0]);
  testkit::LinePeer out(fromChild[0]);
  ASSERT_EQ(write(toChild[1], "ping", 4), 4);
  EXPECT_EQ(out.ReadExactly(4), "pong");
  EXPECT_TRUE(out.WaitForEnd());
  out.Close();
  close(hold[1]);
  close(toChild[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

testkit::TempDir dir;
const std::string file = dir.Write("not-a-tty", "the host's data");
}  // namespace
}  // namespace qv::host
