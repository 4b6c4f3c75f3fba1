#include "platform/host/console/console.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/host/console/final_screen.h"
#include "platform/host/console/terminal_restore.h"
#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

// PC colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey) to
// the terminal's.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr const char kStatus[] = " Quorvelin \u2014 local console";

// A resize of the terminal, taken in at the next draw (ncurses would only see it at a key).
volatile sig_atomic_t terminalResized = 0;

void OnResize(int) { terminalResized = 1; }

// The console whose screen a fatal signal prints.
const Console* armedConsole = nullptr;

// A string capability of the terminal in use; null when it has none.
const char* Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  // terminfo's own mark for "not a string capability" is the pointer (char*) -1.
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;  // NOLINT(performance-no-int-to-ptr)
}

bool Capable(const char* name) { return Capability(name) != nullptr; }

// UTF-8 text as wide characters (the locale is UTF-8); text that is not UTF-8 gives none.
std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  size_t length = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  wide.resize(length == static_cast<size_t>(-1) ? 0 : length);
  return wide;
}

// Wide characters need a character-type locale; without a UTF-8 one the glyphs cannot be shown.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

Console::Console(Machine& machine, Poller& poller) : machine_(machine), poller_(poller) {}

std::unique_ptr<Console> Console::Open(Machine& machine, Poller& poller, int inFd, int outFd, int escapeMs,
                                       std::string& error, const char* term) {
  std::unique_ptr<Console> console(new Console(machine, poller));
  UseUtf8Locale();
  SaveTerminalModes(inFd);
  console->haveModes_ = tcgetattr(outFd, &console->shellModes_) == 0;
  int inCopy = dup(inFd), outCopy = dup(outFd);
  console->in_ = inCopy >= 0 ? fdopen(inCopy, "r") : nullptr;
  console->out_ = outCopy >= 0 ? fdopen(outCopy, "w") : nullptr;
  if (console->in_ == nullptr || console->out_ == nullptr) {
    error = "cannot use the terminal's descriptors";
    return nullptr;
  }
  InstallFatalSignalRestore();
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  console->outFd_ = outFd;
  const char* type = term ? term : std::getenv("TERM");
  if (type == nullptr || *type == 0) {
    error = "TERM is not set, so the terminal's type is unknown";
    return nullptr;
  }
  console->screen_ = newterm(type, console->out_, console->in_);
  if (console->screen_ == nullptr) {
    error = std::string("the terminal type \"") + type + "\" (TERM) is unknown";
    return nullptr;
  }
  set_term(console->screen_);
  if (!Capable("cup") || LINES < kMinRows || COLS < kMinColumns) {
    error = !Capable("cup")
                ? std::string("the terminal (TERM=") + type + ") cannot place its cursor"
                : "the terminal is " + std::to_string(COLS) + " by " + std::to_string(LINES) + ", smaller than the " +
                      std::to_string(kMinColumns) + " by " + std::to_string(kMinRows) + " the console needs";
    endwin();
    delscreen(console->screen_);
    console->screen_ = nullptr;
    return nullptr;
  }
  raw();  // Ctrl-C, Ctrl-S and Ctrl-Z come as keys; Ctrl-C is the sysop's Ctrl-Break
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The terminal's modes are set: from here on ncurses draws into memory (its descriptor becomes
  // a file there), and the console sets the modes itself when it gives the terminal back.
  console->haveModes_ = console->haveModes_ && tcgetattr(outFd, &console->drawModes_) == 0;
  int drawn = memfd_create("quorvelin-console", MFD_CLOEXEC);
  int copy = OpenNonBlocking(outFd);
  console->terminal_.fd = copy >= 0 ? copy : fcntl(outFd, F_DUPFD_CLOEXEC, 0);
  if (drawn < 0 || console->terminal_.fd < 0 || dup2(drawn, fileno(console->out_)) < 0) {
    error = std::string("cannot draw into memory: ") + std::strerror(errno);
    if (drawn >= 0) close(drawn);
    endwin();
    delscreen(console->screen_);
    console->screen_ = nullptr;
    return nullptr;
  }
  close(drawn);
  fcntl(fileno(console->out_), F_SETFD, FD_CLOEXEC);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(escapeMs);
  if (has_colors()) {
    start_color();
    int& colours = console->colours_;
    colours = COLORS >= 16 && COLOR_PAIRS >= 256 ? 16 : COLORS >= 8 && COLOR_PAIRS >= 64 ? 8 : 0;
    // With no pair to spare, pair 0 (the terminal's default colours) has to be light grey on black.
    console->greyPairZero_ = colours > 0 && COLOR_PAIRS == colours * colours;
    if (console->greyPairZero_) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < console->colours_; ++bg) {
      for (int fg = 0; fg < console->colours_; ++fg) {
        short pair = console->PairOf(fg, bg);
        if (pair == 0) continue;  // fixed: the default colours
        init_pair(pair, static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  static_cast<short>(kCursesColour[bg & 7] + (bg & 8)));
      }
    }
  }
  console->canBlink_ = Capable("blink");
  Console* self = console.get();
  armedConsole = self;
  ArmTerminalRestore(inFd, console->terminal_.fd,
                     {Capability("sgr0"), Capability("cnorm"), Capability("rmkx"), Capability("rmcup")},
                     PrintArmedScreen);
  // Keys come from a terminal only: a file or /dev/null would always poll as readable.
  if (isatty(inFd)) {
    console->pollId_ = poller.Add(inFd, POLLIN, [self](short revents) {
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        self->HangUp();
        return;
      }
      self->ReadKeys();
    });
  }
  machine.AddIdleDevice(self);
  console->Draw();
  return console;
}

Console::~Console() {
  Close();
  if (terminal_.fd >= 0) close(terminal_.fd);
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
}

bool Console::Close() {
  if (screen_ == nullptr) return true;
  machine_.RemoveIdleDevice(this);
  if (pollId_) poller_.Remove(pollId_);
  pollId_ = 0;
  StopWatchingRoom();
  set_term(screen_);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  DisarmTerminalRestore();
  armedConsole = nullptr;
  if (haveModes_) tcsetattr(outFd_, TCSANOW, &shellModes_);
  if (hungUp_) return false;
  TakeDrawn();
  const int64_t deadline = MonotonicMicros() + kLastOutputMicros;
  pending_.erase(0, WriteBounded(terminal_, pending_.data(), pending_.size(), deadline));
  const bool whole = pending_.empty() && PrintFinalScreen(terminal_, machine_.screen(), colours_, canBlink_, deadline);
  pending_.clear();
  return whole;
}

void Console::PrintArmedScreen(int) {
  if (armedConsole == nullptr || armedConsole->hungUp_) return;
  BoundedOutput terminal = armedConsole->terminal_;
  PrintFinalScreen(terminal, armedConsole->machine_.screen(), armedConsole->colours_, armedConsole->canBlink_,
                   MonotonicMicros() + kStallMicros);
}

void Console::TakeDrawn() {
  const int drawn = fileno(out_);
  const off_t end = lseek(drawn, 0, SEEK_CUR);
  if (end <= 0) return;
  const size_t at = pending_.size();
  pending_.resize(at + static_cast<size_t>(end));
  const ssize_t got = pread(drawn, pending_.data() + at, static_cast<size_t>(end), 0);
  pending_.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
  lseek(drawn, 0, SEEK_SET);
}

void Console::Send() {
  TakeDrawn();
  pending_.erase(0, WriteBounded(terminal_, pending_.data(), pending_.size(), 0));
  if (terminal_.gone) {
    HangUp();
  } else if (pending_.empty()) {
    StopWatchingRoom();
  } else if (roomPollId_ == 0) {
    roomPollId_ = poller_.Add(terminal_.fd, POLLOUT, [this](short revents) {
      if (revents & (POLLHUP | POLLERR | POLLNVAL))
        HangUp();
      else
        Send();
    });
  }
}

void Console::StopWatchingRoom() {
  if (roomPollId_) poller_.Remove(roomPollId_);
  roomPollId_ = 0;
}

void Console::HangUp() {
  // The terminal is gone: stop reading and drawing, the PC screen stays in memory.
  hungUp_ = true;
  pending_.clear();
  if (pollId_) poller_.Remove(pollId_);
  pollId_ = 0;
  StopWatchingRoom();
}

short Console::PairOf(int fg, int bg) const {
  int index = bg * colours_ + fg;
  if (!greyPairZero_) return static_cast<short>(1 + index);
  return static_cast<short>(index == 7 ? 0 : index == 0 ? 7 : index);
}

void Console::PutCell(int column, int row, const Cell& cell) {
  uint8_t a = cell.attribute;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  int fg = a & 0x0F, bg = a >> 4;
  if (machine_.screen().VideoMode() == 7) {
    // The monochrome adapter's reading of the attribute.
    int ink = a & 7, paper = (a >> 4) & 7;
    if (paper == 7 && ink == 0)
      attrs |= A_REVERSE;
    else if (ink == 0 && paper == 0)
      attrs |= A_INVIS;
    else if (ink == 1)
      attrs |= A_UNDERLINE;
    if (a & 0x08) attrs |= A_BOLD;
    if (a & 0x80) attrs |= A_BLINK;
  } else if (colours_ == 0) {
    // A terminal without colours: intensity as bold, a lit background as reverse.
    if (a & 0x08) attrs |= A_BOLD;
    if (a & 0x70) attrs |= A_REVERSE;
    if (a & 0x80) attrs |= A_BLINK;
    if (fg == (bg & 7)) attrs |= A_INVIS;
  } else {
    if (canBlink_ || colours_ == 8) {
      if ((bg & 8) && canBlink_) attrs |= A_BLINK;
      bg &= 7;
    }
    if (colours_ == 8 && (fg & 8)) {
      attrs |= A_BOLD;
      fg &= 7;
    }
    pair = PairOf(fg, bg);
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.character)), 0};
  cchar_t c;
  if (setcchar(&c, glyph, attrs, pair, nullptr) != OK) {
    glyph[0] = L'?';
    setcchar(&c, glyph, attrs, pair, nullptr);
  }
  mvwadd_wch(stdscr, row, column, &c);
}

void Console::DrawStatus() {
  int row = machine_.screen().Rows();
  if (row >= LINES) return;
  // Across the whole terminal; a notice too long for it is cut with an ellipsis.
  int width = COLS;
  const std::string notice = Cp437ToUtf8(SysopNoticeText());
  std::wstring text = Wide(!notice.empty()       ? " " + notice
                           : statusNote_.empty() ? std::string(kStatus)
                                                 : kStatus + std::string(" \u2014 ") + statusNote_);
  if (text.size() > static_cast<size_t>(width) && width > 1) {
    text.resize(static_cast<size_t>(width - 1));
    text += L'\u2026';
  }
  text.resize(static_cast<size_t>(width), L' ');
  wmove(stdscr, row, 0);
  wclrtobot(stdscr);
  wattron(stdscr, A_REVERSE);
  waddnwstr(stdscr, text.c_str(), width);
  wattroff(stdscr, A_REVERSE);
}

void Console::Notice(const std::string& text) {
  // With the sysop console's status rows the notice is theirs, in code page 437.
  SetSysopNotice(Utf8ToCp437(text));
  if (!Live()) return;
  set_term(screen_);
  SysopView view;
  if (MakeSysopView(view) && ViewFits()) {
    DrawView(view);
    drawnView_ = std::move(view);
  } else {
    DrawStatus();
  }
  PlaceCursor(static_cast<int>(drawnView_.page.size()));
  wnoutrefresh(stdscr);
  // Shown with the next draw when the terminal has not taken the last one yet.
  unsent_ = !pending_.empty();
  if (unsent_) return;
  doupdate();
  Send();
}

void Console::Suspend() {
  if (!Live()) return;
  set_term(screen_);
  endwin();
  // The other program writes to the terminal itself: what waits for it goes first, as far as the
  // terminal takes it; the rest is dropped, and Resume draws everything anew.
  TakeDrawn();
  WriteBounded(terminal_, pending_.data(), pending_.size(), MonotonicMicros() + kStallMicros);
  pending_.clear();
  StopWatchingRoom();
  if (haveModes_) tcsetattr(outFd_, TCSANOW, &shellModes_);
}

void Console::Resume() {
  if (!Live()) return;
  if (haveModes_) tcsetattr(outFd_, TCSANOW, &drawModes_);
  set_term(screen_);
  // A resize meanwhile was signalled to the other program, not to the door.
  terminalResized = 1;
  repaint_ = true;
  clearok(curscr, TRUE);
  Draw();
}

void Console::PlaceCursor(int pageRows) {
  TextScreen& pc = machine_.screen();
  int shownRows = std::min(pc.Rows(), LINES), shownColumns = std::min(TextScreen::kColumns, COLS);
  // Hidden, an underline-like cursor, or the terminal's very visible one for a block.
  int visibility = pc.CursorHidden() ? 0 : pc.CursorStart() <= 2 ? 2 : 1;
  bool onTerminal = pc.CursorRow() >= pageRows && pc.CursorRow() < shownRows && pc.CursorColumn() < shownColumns;
  if (!onTerminal) visibility = 0;
  if (visibility != drawnCursor_) {
    curs_set(visibility);
    drawnCursor_ = visibility;
  }
  if (onTerminal) wmove(stdscr, pc.CursorRow(), pc.CursorColumn());
}

void Console::DrawRow(int row, const std::string& text, uint8_t attribute, int width) {
  for (int column = 0; column < width; ++column) {
    uint8_t character = column < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[column]) : ' ';
    PutCell(column, row, Cell{character, attribute});
  }
}

bool Console::ViewFits() const { return machine_.screen().Rows() + SysopView::kStatusRows <= LINES; }

void Console::DrawView(const SysopView& view) {
  int row = machine_.screen().Rows();
  // The status rows span the terminal, so a long notice has all the width there is.
  for (int i = 0; i < SysopView::kStatusRows; ++i)
    DrawRow(row + i, StatusRowText(view.status[i], static_cast<size_t>(COLS)), view.statusAttribute, COLS);
}

void Console::Draw() {
  // While the terminal has not taken the last draw, what changes waits in the PC screen.
  if (!Live() || !pending_.empty()) return;
  TextScreen& pc = machine_.screen();
  SysopView view;
  bool hasView = MakeSysopView(view);
  bool viewChanged = hasView != drawnHasView_ || !(view == drawnView_);
  if (!unsent_ && !repaint_ && !terminalResized && !viewChanged && pc.Changes() == drawnChanges_ &&
      pc.Beeps() == drawnBeeps_)
    return;
  set_term(screen_);
  // A page closed or shortened: what it uncovers is drawn again from the PC screen.
  bool pageChanged = view.page != drawnView_.page;
  if (view.page.size() < drawnView_.page.size()) repaint_ = true;
  if (terminalResized) {
    terminalResized = 0;
    struct winsize size;
    if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    repaint_ = true;
  }
  int rows = pc.Rows();
  if (rows != drawnRows_ || pc.VideoMode() != drawnMode_) repaint_ = true;
  if (repaint_) werase(stdscr);
  // Without room for the status rows, the one row below the PC screen, as without a view.
  if (repaint_ || viewChanged) {
    if (hasView && ViewFits()) {
      DrawView(view);
    } else {
      DrawStatus();
    }
  }
  int shownRows = std::min(rows, LINES), shownColumns = std::min(TextScreen::kColumns, COLS);
  int pageRows = std::min(static_cast<int>(view.page.size()), shownRows);
  for (int row = 0; row < pageRows; ++row)
    if (repaint_ || pageChanged) DrawRow(row, view.page[row], view.pageAttribute, shownColumns);
  for (int row = pageRows; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      const Cell& cell = pc.CellAt(column, row);
      Cell& drawn = drawn_[row * TextScreen::kColumns + column];
      if (repaint_ || cell != drawn) {
        PutCell(column, row, cell);
        drawn = cell;
      }
    }
  }
  PlaceCursor(pageRows);
  if (pc.Beeps() != drawnBeeps_) beep();
  wnoutrefresh(stdscr);
  doupdate();
  unsent_ = false;
  Send();
  drawnChanges_ = pc.Changes();
  drawnBeeps_ = pc.Beeps();
  drawnRows_ = rows;
  drawnMode_ = pc.VideoMode();
  drawnHasView_ = hasView;
  drawnView_ = std::move(view);
  repaint_ = false;
}

void Console::Push(const ConsoleKey& key) { machine_.keyboard().Push(key.key, key.shiftFlags); }

void Console::BeforeIdle() {
  if (keysHeld_ && !machine_.keyboard().Full()) {
    keysHeld_ = false;
    poller_.Modify(pollId_, POLLIN);
    ReadKeys();
  }
  Draw();
}

void Console::ReadKeys() {
  if (!Live()) return;
  set_term(screen_);
  bool escape = false;  // an Esc waits for the key after it: Alt
  for (;;) {
    if (!escape && machine_.keyboard().Full()) {
      // Watching a terminal whose keys cannot be taken would wake every wait at once.
      keysHeld_ = true;
      poller_.Modify(pollId_, 0);
      break;
    }
    wint_t c;
    int kind = wget_wch(stdscr, &c);
    if (kind == ERR) break;
    if (kind == KEY_CODE_YES) {
      if (escape) Push(ConsoleKey{BiosKey{27, 1}});
      escape = false;
      if (c == KEY_RESIZE) {
        repaint_ = true;
        continue;
      }
      const char* name = keyname(static_cast<int>(c));
      if (name == nullptr) continue;
      if (auto key = KeyForName(name)) Push(*key);
      continue;
    }
    if (c == 3 && !escape) {
      machine_.keyboard().PushBreak();
      continue;
    }
    if (c == 27 && !escape) {
      escape = true;
      continue;
    }
    if (escape) {
      escape = false;
      if (auto key = KeyForCharacter(c, true)) {
        Push(*key);
        continue;
      }
      Push(ConsoleKey{BiosKey{27, 1}});  // no Alt form: the Esc and the key as they came
    }
    if (auto key = KeyForCharacter(c, false)) Push(*key);
  }
  if (escape) Push(ConsoleKey{BiosKey{27, 1}});
}

}  // namespace qv::host
