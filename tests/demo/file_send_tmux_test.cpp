// The sysop's file send (Alt-Z) on a call of `make demo-remote`, through both drivers: the caller
// on a telnet line of the test's own with lrzsz's rz behind a small telnet relay, the sysop's keys
// pressed in the tmux pane. A file of every byte value arrives whole and the menu goes on; Esc
// cancels and the receiver ends; a caller who hangs up mid-send ends the door with 99.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/demo_in_tmux.h"
#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr char kIac = '\xFF';

// A caller's ZMODEM receiver: rz in a directory of its own, joined to the caller's socket by a
// relay that speaks the caller's side of telnet (IAC undoubled towards rz, 0xFF doubled from it).
class Receiver {
 public:
  Receiver(int socket, const std::string& directory) : socket_(socket) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int log = open((directory + "/rz.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, 2);
      for (int fd : {in[0], in[1], out[0], out[1], log}) close(fd);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execlp("rz", "rz", "--binary", "--overwrite", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toRz_ = in[1];
    fromRz_ = out[0];
    relay_ = std::thread([this] { Relay(); });
  }
  ~Receiver() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      Wait(20s);
    }
    if (relay_.joinable()) relay_.join();
    for (int fd : {toRz_, fromRz_})
      if (fd >= 0) close(fd);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // rz's exit status once it has ended (and the relay with it); -1 if it has not in time.
  int Wait(std::chrono::milliseconds timeout) {
    for (auto end = Clock::now() + timeout; status_ == -1 && Clock::now() < end; poll(nullptr, 0, 10)) {
      int raw;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    if (status_ != -1 && relay_.joinable()) relay_.join();
    return status_;
  }
  // Bytes the door has sent to the receiver so far.
  size_t received() const { return received_; }

 private:
  void Relay() {
    std::string toRz;
    for (;;) {
      pollfd fds[] = {{socket_, POLLIN, 0}, {fromRz_, POLLIN, 0}, {toRz_, toRz.empty() ? short{0} : short{POLLOUT}, 0}};
      if (poll(fds, 3, 100) < 0) return;
      char bytes[16384];
      if (fds[0].revents != 0) {
        ssize_t got = read(socket_, bytes, sizeof bytes);
        if (got <= 0) return;
        received_ += static_cast<size_t>(got);
        for (ssize_t i = 0; i < got; ++i) Undouble(bytes[i], toRz);
      }
      if (fds[1].revents != 0) {
        ssize_t got = read(fromRz_, bytes, sizeof bytes);
        if (got <= 0) return;  // rz has ended: the socket is the caller's again
        std::string doubled;
        for (ssize_t i = 0; i < got; ++i) doubled += bytes[i] == kIac ? std::string(2, kIac) : std::string(1, bytes[i]);
        for (size_t sent = 0; sent < doubled.size();) {
          ssize_t put = write(socket_, doubled.data() + sent, doubled.size() - sent);
          if (put <= 0) return;
          sent += static_cast<size_t>(put);
        }
      }
      if (!toRz.empty() && (fds[2].revents & POLLOUT) != 0) {
        ssize_t put = write(toRz_, toRz.data(), toRz.size());
        if (put < 0) return;
        toRz.erase(0, static_cast<size_t>(put));
      }
    }
  }
  // The caller's telnet: commands and subnegotiations dropped, IAC IAC one data byte.
  void Undouble(char byte, std::string& data) {
    switch (state_) {
      case kData:
        if (byte == kIac)
          state_ = kCommand;
        else
          data += byte;
        break;
      case kCommand: {
        const auto command = static_cast<unsigned char>(byte);
        if (byte == kIac) data += kIac;
        state_ = command == 0xFA ? kSub : command >= 0xFB && command <= 0xFE ? kOption : kData;
        break;
      }
      case kOption: state_ = kData; break;
      case kSub: state_ = byte == kIac ? kSubIac : kSub; break;
      case kSubIac: state_ = static_cast<unsigned char>(byte) == 0xF0 ? kData : kSub; break;
    }
  }

  enum State { kData, kCommand, kOption, kSub, kSubIac } state_ = kData;
  int socket_;
  int toRz_ = -1, fromRz_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::atomic<size_t> received_{0};
  std::thread relay_;
};

// A file of every byte value, the ones a line or a protocol treats apart in runs among them.
std::string EveryByteFile(size_t size) {
  std::string bytes;
  static const char kRuns[] = "\xFF\xFF\x18\x18\x18\x18\x18\x18\x11\x13\x91\x93\0\0\r\n\r\n\r\0\x1b[6n\x1bOA+++";
  const std::string runs(kRuns, sizeof kRuns - 1);
  for (uint32_t x = 1; bytes.size() < size;) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    bytes += runs;
    for (int i = 0; i < 700; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes += static_cast<char>(x);
    }
  }
  bytes.resize(size);
  return bytes;
}

struct Line {
  const char* driver;
  const char* options;  // after the endpoint
};
void PrintTo(const Line& line, std::ostream* out) { *out << line.driver << line.options; }

class FileSendInTmux : public demo::DemoInTmuxTest, public ::testing::WithParamInterface<Line> {
 protected:
  void SetUp() override {
    StartDemo("remote",
              "QUORVELIN_LOG=" + demo::Quote(logFile) + " QUORVELIN_DEMO_DRIVER=" + GetParam().driver +
                  " QUORVELIN_DEMO_LINE=tcp:127.0.0.1:" + std::to_string(listener.port()) + GetParam().options,
              27);
    if (IsSkipped()) return;
    int fd = listener.Accept(20s);
    ASSERT_GE(fd, 0) << "the door did not call the test's line";
    caller = std::make_unique<testkit::Caller>(fd);
    ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", 20s));
    // The caller's telnet agrees to binary both ways (and to the rest the door offers).
    caller->Send("\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x01"s);
    ASSERT_TRUE(PaneShows("Alt-Q Quit"));
    dir.MakeDir("downloads");
  }

  // The sysop sends path with Alt-Z; the caller's receiver takes it.
  void SendFile(const std::string& path) {
    Press("M-z");
    ASSERT_TRUE(PaneShows("File to send: "));
    receiver = std::make_unique<Receiver>(caller->fd(), dir / "downloads");
    Press("-l " + demo::Quote(path));
    Press("Enter");
  }

  // The log once it holds text, waiting up to 20 seconds.
  bool LogShows(const std::string& text) {
    for (int i = 0; i < 1000; ++i, poll(nullptr, 0, 20))
      if (dir.Read("door.log").find(text) != std::string::npos) return true;
    return false;
  }

  // After the send, a key of the caller's moves the markers: Down puts them on the second row.
  void MenuGoesOn() {
    caller->received.clear();
    caller->Send("\x1b[B");
    std::vector<std::string> screen = ScreenWhen(10, "\u25a0");
    ASSERT_GE(screen.size(), 10u);
    EXPECT_NE(screen[9].find("\u25a0"), std::string::npos) << screen[9];
    EXPECT_EQ(screen[8].find("\u25a0"), std::string::npos) << screen[8];
    caller->Send("\x1b");
    EXPECT_EQ(ExitCode(), 0);
  }

  std::string logFile = dir / "door.log";
  testkit::Listener listener;
  std::unique_ptr<testkit::Caller> caller;
  std::unique_ptr<Receiver> receiver;
};

TEST_P(FileSendInTmux, AMebibyteOfEveryByteArrivesWholeAndTheMenuGoesOn) {
  const std::string file = EveryByteFile(1 << 20);
  const std::string path = dir.Write("every byte.bin", file);
  SendFile(path);
  ASSERT_EQ(receiver->Wait(60s), 0) << dir.Read("downloads/rz.log");
  EXPECT_TRUE(dir.Read("downloads/every byte.bin") == file) << "the received file differs";
  EXPECT_TRUE(LogShows("file send: " + path + " sent, 1,048,576 bytes")) << dir.Read("door.log");
  MenuGoesOn();
}

TEST_P(FileSendInTmux, EscCancelsTheReceiverEndsAndTheDoorGoesOn) {
  const std::string path = dir.Write("big.bin", EveryByteFile(64 << 20));
  SendFile(path);
  for (int i = 0; i < 2000 && receiver->received() < 200000; ++i) poll(nullptr, 0, 10);
  ASSERT_GE(receiver->received(), 200000u) << "the send did not start";
  // The status row shows the progress whole: percent, bytes, the rate and the time left.
  ASSERT_TRUE(PaneShows(" left, Esc cancels]"));
  std::vector<std::string> pane = Capture();
  ASSERT_GE(pane.size(), 27u);
  EXPECT_TRUE(std::regex_search(
      pane[26], std::regex(R"(\[sending big\.bin \d+% [\d,]+ bytes [\d,]+ cps \d+:\d\d left, Esc cancels\])")))
      << pane[26];
  Press("Escape");
  int status = receiver->Wait(20s);
  EXPECT_NE(status, -1) << "rz did not end";
  EXPECT_NE(status, 0) << "rz took a cancelled file as received";
  EXPECT_TRUE(LogShows("file send: " + path + " cancelled by the sysop")) << dir.Read("door.log");
  MenuGoesOn();
}

TEST_P(FileSendInTmux, ACallerWhoHangsUpMidSendEndsTheDoorWithinASecond) {
  const std::string path = dir.Write("big.bin", EveryByteFile(64 << 20));
  pid_t door = DoorPid();
  ASSERT_GT(door, 0);
  SendFile(path);
  for (int i = 0; i < 2000 && receiver->received() < 200000; ++i) poll(nullptr, 0, 10);
  ASSERT_GE(receiver->received(), 200000u) << "the send did not start";
  shutdown(caller->fd(), SHUT_RDWR);
  const auto dropped = Clock::now();
  for (int i = 0; i < 4000 && kill(door, 0) == 0; ++i) poll(nullptr, 0, 5);
  EXPECT_LT(Clock::now() - dropped, 1s);
  EXPECT_EQ(ExitCode(), 99);
}

INSTANTIATE_TEST_SUITE_P(Lines, FileSendInTmux,
                         ::testing::Values(Line{"uart", "+telnet"}, Line{"fossil", "+telnet"},
                                           Line{"uart", "+telnet+utf8"}),
                         [](const ::testing::TestParamInfo<Line>& line) {
                           std::string name = std::string(line.param.driver) + line.param.options;
                           std::replace(name.begin(), name.end(), '+', '_');
                           return name;
                         });

}  // namespace
}  // namespace qv
