// The console on a pseudo-terminal whose reader stops: drawing never blocks, at most one draw
// waits for the terminal, and once the terminal is read again it shows the PC screen as it is
// then, drawn whole; a close gives up on a terminal that takes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/host/console/console.h"
#include "platform/host/console/final_screen.h"
#include "platform/machine/cp437.h"
#include "testkit/testkit.h"
#include "testkit/utf8_terminal.h"

namespace qv::host {
namespace {

class ConsoleOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 27;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string error;
    console = Console::Open(pc.machine, poller, slave, slave, 25, error, "xterm-256color");
    ASSERT_TRUE(console) << error;
  }
  void TearDown() override {
    console.reset();
    if (slave >= 0) close(slave);
    close(master);
  }

  // Every row of the PC screen but the last anew, in colours that change with pass.
  void Fill(int pass) {
    TextScreen& screen = pc.machine.screen();
    for (int row = 1; row <= 24; ++row) {
      screen.GotoXY(1, static_cast<uint8_t>(row));
      for (int column = 0; column < 80; ++column) {
        screen.SetTextAttr(static_cast<uint8_t>((column + row + pass) & 0x7F));
        screen.WriteChar(static_cast<uint8_t>('A' + (column + pass) % 26));
      }
    }
  }
  // The PC screen as a UTF-8 terminal shows it, a row a line.
  std::string PcScreen() {
    std::string text;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column)
        AppendCp437Utf8(text, pc.machine.screen().CellAt(column, row).character);
      text += '\n';
    }
    return text;
  }
  // Reads what the terminal has into it; true when it had something.
  bool ReadTerminal() {
    char buffer[65536];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    terminal.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    return true;
  }
  std::string Shown() {
    std::string screen = terminal.Screen();
    size_t end = 0;
    for (int row = 0; row < 25; ++row) end = screen.find('\n', end) + 1;
    return screen.substr(0, end);
  }

  testkit::TestMachine pc;
  Poller poller;
  int master = -1, slave = -1;
  std::unique_ptr<Console> console;
  testkit::Utf8Terminal terminal{80, 27};
};

TEST_F(ConsoleOnAPty, ATerminalThatStopsReadingHoldsAtMostOneDrawAndThenGetsTheScreenWhole) {
  // 200 screens of about 8 KB each: far more than the pseudo-terminal holds.
  size_t most = 0;
  for (int pass = 0; pass < 200; ++pass) {
    Fill(pass);
    console->BeforeIdle();
    poller.Wait(0);
    most = std::max(most, console->Waiting());
  }
  EXPECT_GT(most, 0u) << "the terminal stopped taking the console's drawing";
  EXPECT_LT(most, 64u * 1024) << "at most about one draw waits";

  Fill(1000);
  bool whole = false;
  for (int i = 0; i < 2000 && !whole; ++i) {
    ReadTerminal();
    poller.Wait(5000);  // room on the terminal
    console->BeforeIdle();
    while (ReadTerminal()) {
    }
    whole = Shown() == PcScreen();
  }
  EXPECT_TRUE(whole) << "the terminal:\n" << Shown() << "the PC screen:\n" << PcScreen();
  EXPECT_EQ(console->Waiting(), 0u);

  // Read on, the terminal takes everything at the close: the PC screen printed after.
  std::string printed;
  std::thread reading([&] {
    fcntl(master, F_SETFL, 0);
    char buffer[65536];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
      printed.append(buffer, static_cast<size_t>(got));
  });
  EXPECT_TRUE(console->Close());
  console.reset();
  close(slave);  // the end of the reader's file
  slave = -1;
  reading.join();
  std::string screen(kFinalScreenMax, '\0');
  screen.resize(RenderFinalScreen(pc.machine.screen(), 16, true, screen.data(), screen.size()));
  // The terminal's own modes again: each line ends in CR LF.
  for (size_t at = 0; (at = screen.find('\n', at)) != std::string::npos; at += 2) screen.insert(at, "\r");
  EXPECT_TRUE(printed.ends_with(screen)) << "the PC screen printed last, whole";
}

TEST_F(ConsoleOnAPty, ACloseGivesUpOnATerminalThatTakesNothing) {
  for (int pass = 0; console->Waiting() == 0 && pass < 200; ++pass) {
    Fill(pass);
    console->BeforeIdle();
  }
  ASSERT_GT(console->Waiting(), 0u);
  EXPECT_FALSE(console->Close()) << "the terminal took nothing";
}

}  // namespace
}  // namespace qv::host
