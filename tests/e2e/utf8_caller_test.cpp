// The built door on the demo board with a caller on an everyday UTF-8 terminal (a terminal
// emulator of the tests) over a telnet line that listens: what the caller's screen shows, glyph
// for glyph and with the cursor where it is, is what the sysop's screen shows (the door's
// snapshot), after the menu, after each of the ten bulletins and after Esc. Also the same on an
// "auto" line whose terminal answers the probe, on a code page 437 line whose everyday terminal
// runs behind a converter (which keeps the cursor on a clear as the terminal does), and on an
// "auto" line whose terminal never answers, which then gets the code page 437 bytes of a plain
// telnet line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/lines/line_encoding.h"
#include "testkit/door_process.h"
#include "testkit/utf8_terminal.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testkit::Caller;
using testkit::DoorProcess;

constexpr auto kBound = 10s;
constexpr auto kLook = 20ms;  // how long a look at the line waits for bytes before the screens are compared

struct Snapshot {
  std::vector<std::string> rows;
  int column = 0;
  int row = 0;
};

Snapshot ParseSnapshot(const std::string& text) {
  Snapshot snapshot;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && line != "--") snapshot.rows.push_back(line);
  while (std::getline(lines, line))
    if (line.starts_with("cursor ")) std::istringstream(line.substr(7)) >> snapshot.column >> snapshot.row;
  return snapshot;
}

class DoorOnAListeningLine {
 public:
  // prepare may change the board before the door starts; the caller's terminal has rows rows and
  // takes bytes as bytes says.
  DoorOnAListeningLine(const std::string& options, bool answers,
                       const std::function<void(testkit::DemoBoard&)>& prepare = {}, int rows = 25,
                       testkit::TerminalBytes bytes = testkit::TerminalBytes::kUtf8)
      : terminal_(80, rows, bytes), rows_(rows), answers_(answers), utf8_(bytes == testkit::TerminalBytes::kUtf8) {
    if (prepare) prepare(board_);
    door_ = board_.Start(QV_DOOR_PATH, "listen:127.0.0.1:0" + options);
    // "quorvelin: COM1 listening on 127.0.0.1:PORT"
    int port = 0;
    for (auto until = std::chrono::steady_clock::now() + kBound; port == 0 && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms)) {
      std::string output = board_.DoorOutput();
      size_t at = output.find("listening on 127.0.0.1:");
      if (at != std::string::npos && output.find('\n', at) != std::string::npos)
        port = std::stoi(output.substr(at + 23));
    }
    if (port == 0) return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    caller_ = std::make_unique<Caller>(fd);
  }

  bool connected() const { return caller_ != nullptr; }
  std::string output() const { return board_.DoorOutput(); }
  // The caller's data (telnet commands taken out).
  std::string Data() const { return testkit::WithoutTelnetCommands(caller_->received); }
  testkit::Utf8Terminal& terminal() { return terminal_; }
  // The caller's terminal takes UTF-8 (not code page 437 through a converter).
  bool utf8() const { return utf8_; }

  // Takes in what the door sends within wait, returning as soon as something came: the terminal
  // draws it and, when it is one that answers, answers.
  void Pump(std::chrono::milliseconds wait) {
    const size_t before = caller_->received.size();
    caller_->ReadUntil([&](const std::string& bytes) { return bytes.size() > before; }, wait);
    const std::string data = Data();
    terminal_.Feed(std::string_view(data).substr(fed_));
    fed_ = data.size();
    const std::string answers = terminal_.TakeAnswers();
    if (answers_ && !answers.empty()) caller_->Send(answers);
  }

  // Sends keys (none: the door's first screen), then reads until what they bring has been drawn:
  // the caller's screen has changed, shows text, and is the sysop's screen glyph for glyph and
  // with the cursor. The sysop's screen is written while the door waits, so a copy that matches
  // a changed caller's screen is the screen the door waits on.
  void Type(const std::string& keys, const std::string& when, std::string_view text = {}) {
    const std::string before = ScreenAndCursor();
    if (!keys.empty()) caller_->Send(keys);
    Snapshot sysop;
    for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;) {
      Pump(kLook);
      if (ScreenAndCursor() == before || terminal_.Screen().find(text) == std::string::npos) continue;
      sysop = SysopScreen();
      Pump(0ms);
      if (SameScreens(sysop)) return;
    }
    ADD_FAILURE() << when << ": the caller's screen did not come to be the sysop's"
                  << (text.empty() ? "" : " with \"" + std::string(text) + "\"") << "\n"
                  << terminal_.Screen();
    if (!sysop.rows.empty()) ExpectSameScreens(sysop, when);
  }
  // Sends keys, then reads until the data after them holds text.
  void SendAndAwait(const std::string& keys, const std::string& text) {
    const size_t from = Data().size();
    caller_->Send(keys);
    EXPECT_TRUE(
        caller_->ReadUntil([&](const std::string&) { return Data().find(text, from) != std::string::npos; }, kBound))
        << "no \"" << text << "\" after the keys " << ::testing::PrintToString(keys);
  }
  // After the door has ended: the rest of what it sent, up to the closed connection.
  void ReadToTheEnd() {
    EXPECT_TRUE(caller_->ClosedWithin(kBound));
    Pump(0ms);
  }

  // The sysop's screen now, as the door writes it on SIGUSR1.
  Snapshot SysopScreen() {
    std::string path = board_.dir / "snapshot.txt";
    std::filesystem::remove(path);
    kill(door_->pid(), SIGUSR1);
    for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
      if (std::filesystem::exists(path)) break;
    return ParseSnapshot(board_.Snapshot());
  }
  Snapshot LastSysopScreen() const { return ParseSnapshot(board_.Snapshot()); }

  // Glyph for glyph and the cursor: the caller's terminal against the sysop's screen (its top
  // rows, on a terminal of fewer rows).
  bool SameScreens(const Snapshot& sysop) const {
    bool same =
        sysop.rows.size() == 25u && terminal_.CursorColumn() == sysop.column && terminal_.CursorRow() == sysop.row;
    for (int row = 1; same && row <= rows_; ++row) same = terminal_.Row(row) == sysop.rows[row - 1];
    return same;
  }
  void ExpectSameScreens(const Snapshot& sysop, const std::string& when) {
    ASSERT_EQ(sysop.rows.size(), 25u) << when;
    for (int row = 1; row <= rows_; ++row)
      EXPECT_EQ(terminal_.Row(row), sysop.rows[row - 1]) << when << ", row " << row;
    EXPECT_EQ(terminal_.CursorColumn(), sysop.column) << when;
    EXPECT_EQ(terminal_.CursorRow(), sysop.row) << when;
  }

  int Wait() { return door_->Wait(kBound); }

 private:
  std::string ScreenAndCursor() const {
    return terminal_.Screen() + std::to_string(terminal_.CursorColumn()) + "," + std::to_string(terminal_.CursorRow());
  }

  testkit::DemoBoard board_{QV_SOURCE_DIR, QV_BUILD_DIR, 0};
  std::unique_ptr<DoorProcess> door_;
  std::unique_ptr<Caller> caller_;
  testkit::Utf8Terminal terminal_;
  int rows_;
  bool answers_;
  bool utf8_;
  size_t fed_ = 0;
};

// The menu, each of the ten bulletins and the menu again, then Esc: the caller's screen is the
// sysop's after each.
void EveryScreenOfTheBoardIsTheSysops(DoorOnAListeningLine& door) {
  ASSERT_TRUE(door.connected()) << door.output();
  door.Type("", "the menu", "Pick a bulletin");

  // Enter and Down as clients of today send them: CR LF, CR NUL, a raw LF (Enter on a UTF-8 line
  // only); ESC [ B and ESC O B.
  const std::string enters[] = {"\r\n", std::string("\r\0", 2), door.utf8() ? "\n" : "\r", "\r"};
  const std::string downs[] = {"\x1b[B", "\x1bOB"};
  for (int bulletin = 1; bulletin <= 10; ++bulletin) {
    std::string when = "bulletin " + std::to_string(bulletin);
    std::string title = "BULLETIN " + std::string(bulletin < 10 ? "0" : "") + std::to_string(bulletin);
    door.Type(enters[bulletin % 4], when, title);
    door.Type(" ", "the menu after " + when, "Pick a bulletin");
    door.Type(downs[bulletin % 2], "the marker moved after " + when);
  }

  // The door ends: its last screen is the one it writes at the end.
  door.SendAndAwait("\x1b", "HALLO");
  EXPECT_EQ(door.Wait(), 0) << door.output();
  door.ReadToTheEnd();
  door.ExpectSameScreens(door.LastSysopScreen(), "after Esc");
}

struct CallersLine {
  const char* name;
  std::string options;
  testkit::TerminalBytes bytes;
};

class Utf8Caller : public ::testing::TestWithParam<CallersLine> {};

TEST_P(Utf8Caller, SeesWhatTheSysopSeesAfterEveryBulletin) {
  DoorOnAListeningLine door(GetParam().options, true, {}, 25, GetParam().bytes);
  EveryScreenOfTheBoardIsTheSysops(door);
}

INSTANTIATE_TEST_SUITE_P(Lines, Utf8Caller,
                         ::testing::Values(CallersLine{"Utf8", "+telnet+utf8", testkit::TerminalBytes::kUtf8},
                                           CallersLine{"AutoAnswered", "+auto+telnet", testkit::TerminalBytes::kUtf8},
                                           CallersLine{"Cp437Converted", "+telnet", testkit::TerminalBytes::kCp437}),
                         [](const auto& test) { return std::string(test.param.name); });

// A terminal of 80 by 24, as most callers have: the demo board's screens never scroll it, so it
// shows the sysop's top 24 rows cell for cell, the menu's footer at the bottom included.
TEST(Utf8Caller, OnEightyByTwentyFourSeesTheSysopsTopRows) {
  DoorOnAListeningLine door("+telnet+utf8", true, {}, 24);
  EveryScreenOfTheBoardIsTheSysops(door);
}

// ANSI art as drawn for the PC: lines of the full 80 columns, with and without a CR LF after
// them, a glyph moved into the last column, and the bottom right cell that scrolls the screen.
TEST(Utf8Caller, FullWidthArtLooksAsOnTheSysopsScreen) {
  auto art = [](testkit::DemoBoard& board) {
    std::string bulletin = "\x1b[1;36m\xC9" + std::string(78, '\xCD') + "\xBB";
    bulletin += "\xBA\x1b[33m Full width, and a CR LF after it" + std::string(45, ' ') + "\x1b[36m\xBA\r\n";
    bulletin += "\xC8" + std::string(78, '\xCD') + "\xBC";
    bulletin += "\x1b[79C\xFE\x1b[0m short line\r\n";
    for (int row = 0; row < 3; ++row) bulletin += std::string(80, static_cast<char>('\xB0' + row));
    bulletin += "\x1b[25;80H\xDB\x1b[5;1HPress a key";
    board.dir.Write("C/TOOLS/BULL01.ANS", bulletin);
  };
  DoorOnAListeningLine door("+telnet+utf8", true, art);
  ASSERT_TRUE(door.connected()) << door.output();
  door.Type("", "the menu", "Pick a bulletin");
  door.Type("\r", "the art", "Full width");
  door.Type(" ", "the menu after it", "Pick a bulletin");
  door.SendAndAwait("\x1b", "HALLO");
  EXPECT_EQ(door.Wait(), 0) << door.output();
  door.ReadToTheEnd();
  door.ExpectSameScreens(door.LastSysopScreen(), "after Esc");
}

// A terminal that never answers the probe gets code page 437: after the probe and its erasing,
// the very bytes of a plain telnet line.
TEST(AutoCallerWhoNeverAnswers, GetsTheBytesOfAPlainLine) {
  auto session = [](const std::string& options) {
    DoorOnAListeningLine door(options, false);
    EXPECT_TRUE(door.connected()) << door.output();
    if (!door.connected()) return std::string();
    door.SendAndAwait("", "Pick a bulletin");
    door.SendAndAwait("\r", "BULLETIN 01");
    door.SendAndAwait(" ", "Pick a bulletin");
    door.SendAndAwait("\x1b[B\r", "BULLETIN 02");
    door.SendAndAwait(" \x1b", "HALLO");
    EXPECT_EQ(door.Wait(), 0) << door.output();
    door.ReadToTheEnd();
    return door.Data();
  };
  std::string plain = session("+telnet");
  std::string probed = session("+telnet+auto");
  ASSERT_NE(plain.find("BULLETIN 02"), std::string::npos);
  EXPECT_EQ(probed, std::string(host::kEncodingProbe) + std::string(host::kEncodingProbeErase) + plain);
}

}  // namespace
}  // namespace qv
