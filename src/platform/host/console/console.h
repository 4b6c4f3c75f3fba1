// The sysop's local console: a live view of the software PC's text screen in the terminal
// (ncursesw), redrawn at idle points, and the terminal's keys as BIOS keystrokes in the PC's
// keyboard buffer. Below the PC screen the sysop console's two status rows, and over it the
// page the sysop opened; without a console view, one row with the program's name. When it
// closes, the PC screen is printed into the terminal, so the door's last screen stays readable.
//
// The terminal never holds the door, even one that nobody reads (a host's pseudo-terminal):
// ncurses draws into a file in memory, and what it drew goes to the terminal on a non-blocking
// description of its own, the rest when poll() says the terminal has room. Until the terminal has
// taken a draw the console draws nothing more: the PC screen keeps what changes, and the next
// draw brings the terminal to the screen as it is then.
#pragma once
#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/bounded_output.h"
#include "platform/host/console/console_keys.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "platform/sysop_view.h"

struct screen;  // ncurses' SCREEN

namespace qv::host {

class Console : public IdleDevice {
 public:
  // Takes over the terminal on inFd and outFd (terminal type term, else $TERM). Null, with the
  // reason in error, when the terminal cannot be used: an unknown type, one that cannot place
  // its cursor, or one smaller than kMinColumns by kMinRows.
  static std::unique_ptr<Console> Open(Machine& machine, Poller& poller, int inFd, int outFd, int escapeMs,
                                       std::string& error, const char* term = nullptr);
  ~Console() override;  // closes it (Close), if it is still open
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void BeforeIdle() override;
  void AfterIdle() override {}
  // While it is up: the sysop's view's next look at the clock, and a resize drawn by then.
  uint64_t MicrosToDue() override { return hungUp_ ? kNothingDue : SysopView::kClockMicros; }

  // Puts what changed on the PC screen since the last draw on the terminal (all of it after a
  // resize or a mode change); nothing while the terminal has not taken the last draw.
  void Draw();
  // Takes the keys the terminal has at hand into the keyboard buffer, as far as it has room; the
  // rest wait in the terminal (a paste longer than the BIOS buffer is read as the door takes it).
  void ReadKeys();
  // The next draw repaints every cell.
  void Invalidate() { repaint_ = true; }
  // A text the status bar shows after its title ("node 12").
  void SetStatusNote(std::string note) {
    statusNote_ = std::move(note);
    repaint_ = true;
  }
  // Shows text (UTF-8) on the status row at once, until the next notice (the sysop view's notice,
  // code page 437).
  void Notice(const std::string& text);
  // Gives the terminal back as the console found it, for another program (the sysop's shell);
  // Resume takes it again and draws everything anew.
  void Suspend();
  void Resume();
  // Gives the terminal back as the console found it and prints the PC screen there, waiting for
  // the terminal at most kLastOutputMicros, and not at all for one that has already taken
  // nothing for kStallMicros (what it does not take is dropped). Answers whether the terminal
  // took it all. Nothing is read or drawn after it.
  bool Close();
  // The terminal has gone: nothing is read or drawn there any more.
  bool HungUp() const { return hungUp_; }
  // The bytes drawn that the terminal has not taken yet: at most one draw's.
  size_t Waiting() const { return pending_.size(); }

  // The smallest terminal the console takes: the classic 80 by 24 shows all but the PC screen's
  // last row; a terminal resized smaller later shows its top left.
  static constexpr int kMinColumns = 80;
  static constexpr int kMinRows = 24;
  // How long the console's last output may wait for a terminal that takes it slowly.
  static constexpr int64_t kLastOutputMicros = 2'000'000;

 private:
  Console(Machine& machine, Poller& poller);
  // The colour pair of a foreground and background (PC colours): 1 + bg * colours + fg, or on
  // a terminal with just enough pairs that number less 1, light grey on black being the default
  // pair 0 and black on black taking its number.
  short PairOf(int fg, int bg) const;
  void PutCell(int column, int row, const Cell& cell);
  void DrawStatus();
  // The cursor where the PC screen has it, or hidden when it is off the terminal or under a page
  // of pageRows rows.
  void PlaceCursor(int pageRows);
  // Prints the PC screen after a fatal signal or exit() gave the terminal back.
  static void PrintArmedScreen(int);
  // The view's status rows below the PC screen, where the terminal has room for both.
  void DrawView(const SysopView& view);
  // The terminal has rows for both status rows below the PC screen.
  bool ViewFits() const;
  // A row of width cells of text (code page 437) in one attribute, blanks after the text.
  void DrawRow(int row, const std::string& text, uint8_t attribute, int width);
  void Push(const ConsoleKey& key);
  // Open, not hung up: the terminal is read and drawn.
  bool Live() const { return screen_ != nullptr && !hungUp_; }
  // What ncurses drew since the last look, moved from its file in memory to the end of pending_.
  void TakeDrawn();
  // Hands the terminal what it takes of what ncurses drew and of what waits (no wait), and
  // watches it for room while some is left.
  void Send();
  // The terminal has gone: what waits for it is dropped, and it is watched no more.
  void HangUp();
  void StopWatchingRoom();

  Machine& machine_;
  Poller& poller_;
  ::screen* screen_ = nullptr;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;  // ncurses' output: the terminal while it sets it up, then memory
  int outFd_ = -1;
  BoundedOutput terminal_;  // the terminal, on a description that does not block
  std::string pending_;     // drawn, not yet taken by the terminal
  bool unsent_ = false;     // a notice drawn into ncurses' screen waits for the terminal
  bool haveModes_ = false;
  struct termios shellModes_ {};  // the terminal's modes as the console found them
  struct termios drawModes_ {};   // and as ncurses set them for the console
  int pollId_ = 0;
  int roomPollId_ = 0;  // the terminal watched for room while output waits
  bool hungUp_ = false;
  bool keysHeld_ = false;  // the buffer was full: the terminal is not watched until it has room
  int colours_ = 0;        // 16, 8 (bright as bold) or 0 (attributes only)
  bool greyPairZero_ = false;
  bool canBlink_ = false;
  bool repaint_ = true;
  uint64_t drawnChanges_ = ~uint64_t{0};
  uint64_t drawnBeeps_ = 0;
  int drawnRows_ = 0;
  uint8_t drawnMode_ = 0;
  int drawnCursor_ = -1;  // curs_set visibility last set
  bool drawnHasView_ = false;
  SysopView drawnView_;
  std::array<Cell, std::size_t{TextScreen::kColumns} * TextScreen::kMaxRows> drawn_{};
  std::string statusNote_;
};

}  // namespace qv::host
