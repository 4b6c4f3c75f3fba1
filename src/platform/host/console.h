// The sysop's local console: a live view of the software PC's text screen in the terminal
// (ncursesw), redrawn at idle points, and the terminal's keys as BIOS keystrokes in the PC's
// keyboard buffer. Below the PC screen the sysop console's two status rows, and over it the
// page the sysop opened; without a console view, one row with the program's name.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/console_keys.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "platform/sysop_view.h"

struct screen;  // ncurses' SCREEN

namespace qv::host {

class Console : public IdleDevice {
 public:
  // Takes over the terminal on inFd and outFd (terminal type term, else $TERM). Null, with the
  // reason in error, when the terminal cannot be used.
  static std::unique_ptr<Console> Open(Machine& machine, Poller& poller, int inFd, int outFd, int escapeMs,
                                       std::string& error, const char* term = nullptr);
  ~Console() override;  // gives the terminal back as it found it
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void BeforeIdle() override { Draw(); }
  void AfterIdle() override {}

  // Puts what changed on the PC screen since the last draw on the terminal (all of it after a
  // resize or a mode change).
  void Draw();
  // Takes every key the terminal has at hand into the keyboard buffer.
  void ReadKeys();
  // The next draw repaints every cell.
  void Invalidate() { repaint_ = true; }

 private:
  Console(Machine& machine, Poller& poller);
  // The colour pair of a foreground and background (PC colours): 1 + bg * colours + fg, or on
  // a terminal with just enough pairs that number less 1, light grey on black being the default
  // pair 0 and black on black taking its number.
  short PairOf(int fg, int bg) const;
  void PutCell(int column, int row, const Cell& cell);
  void DrawStatus();
  // The view's status rows below the PC screen, where the terminal has room for both.
  void DrawView(const SysopView& view);
  void DrawRow(int row, const std::string& text, uint8_t attribute);
  void Push(const ConsoleKey& key);

  Machine& machine_;
  Poller& poller_;
  ::screen* screen_ = nullptr;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  int outFd_ = -1;
  int pollId_ = 0;
  bool hungUp_ = false;
  int colours_ = 0;  // 16, 8 (bright as bold) or 0 (attributes only)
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
  std::array<Cell, TextScreen::kColumns * TextScreen::kMaxRows> drawn_{};
};

}  // namespace qv::host
