#include "platform/host/console.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

// PC colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey) to
// the terminal's.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr const char kStatus[] = " Quorvelin \u2014 local console";

// Scan codes of the letters a to z and the digits 0 to 9 on the PC keyboard.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr uint8_t kDigitScan[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// --- giving the terminal back when the program dies of a signal ---------------------------
// Saved while a console is open; the handler only writes these bytes and restores the modes,
// both safe in a signal handler.
volatile sig_atomic_t restoreArmed = 0;
int restoreInFd = -1, restoreOutFd = -1;
bool restoreHaveTermios = false;
struct termios restoreTermios;
char restoreBytes[256];
size_t restoreLength = 0;

void RestoreTerminalRaw() {
  if (!restoreArmed) return;
  restoreArmed = 0;
  if (restoreLength > 0) (void)!write(restoreOutFd, restoreBytes, restoreLength);
  if (restoreHaveTermios) tcsetattr(restoreInFd, TCSANOW, &restoreTermios);
}

// A resize of the terminal, taken in at the next draw (ncurses would only see it at a key).
volatile sig_atomic_t terminalResized = 0;

void OnResize(int) { terminalResized = 1; }

void OnFatalSignal(int signal) {
  RestoreTerminalRaw();
  raise(signal);  // the handler was reset: the default action now ends the program
}

void InstallFatalSignalRestore() {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;  // someone else handles it
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void AppendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  size_t length = std::strlen(value);
  if (restoreLength + length > sizeof restoreBytes) return;
  std::memcpy(restoreBytes + restoreLength, value, length);
  restoreLength += length;
}

bool Capable(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// Wide characters need a character-type locale; without a UTF-8 one the glyphs cannot be shown.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::optional<ConsoleKey> Extended(uint8_t scan, uint8_t shiftFlags = 0) {
  return ConsoleKey{BiosKey{0, scan}, shiftFlags};
}

// The keys of the cursor block: ncurses' base name, its standard shifted name, and the scan
// codes plain and with Ctrl (0 where the BIOS standard read has no such key).
struct BlockKey {
  const char* name;
  const char* extendedName;  // the stem of kUP5 and the like
  const char* shiftedName;
  uint8_t scan, ctrlScan;
};
constexpr BlockKey kBlockKeys[] = {
    {"KEY_UP", "kUP", "KEY_SR", 72, 0},
    {"KEY_DOWN", "kDN", "KEY_SF", 80, 0},
    {"KEY_LEFT", "kLFT", "KEY_SLEFT", 75, 115},
    {"KEY_RIGHT", "kRIT", "KEY_SRIGHT", 77, 116},
    {"KEY_HOME", "kHOM", "KEY_SHOME", 71, 119},
    {"KEY_END", "kEND", "KEY_SEND", 79, 117},
    {"KEY_PPAGE", "kPRV", "KEY_SPREVIOUS", 73, 132},
    {"KEY_NPAGE", "kNXT", "KEY_SNEXT", 81, 118},
    {"KEY_IC", "kIC", "KEY_SIC", 82, 0},
    {"KEY_DC", "kDC", "KEY_SDC", 83, 0},
};

// Modifiers of xterm's extended key names: 2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl,
// 7 Alt-Ctrl, 8 all three.
uint8_t ModifierFlags(int digit) {
  int bits = digit - 1;
  return static_cast<uint8_t>((bits & 1 ? kShiftLeft : 0) | (bits & 2 ? kShiftAlt : 0) | (bits & 4 ? kShiftCtrl : 0));
}

std::optional<ConsoleKey> BlockKeyFor(const BlockKey& block, uint8_t flags) {
  if (flags & kShiftAlt) return std::nullopt;  // Alt with the cursor block: enhanced keyboard only
  if (flags & kShiftCtrl) return block.ctrlScan ? Extended(block.ctrlScan, flags) : std::nullopt;
  return Extended(block.scan, flags);
}

// F1 to F63 as xterm numbers them: twelve keys plain, with Shift, Ctrl, Ctrl-Shift, Alt and
// Alt-Shift.
std::optional<ConsoleKey> FunctionKey(int number) {
  if (number < 1 || number > 63) return std::nullopt;
  int key = (number - 1) % 12, group = (number - 1) / 12;
  static constexpr uint8_t kFlags[6] = {
      0, kShiftLeft, kShiftCtrl, kShiftCtrl | kShiftLeft, kShiftAlt, kShiftAlt | kShiftLeft};
  static constexpr uint8_t kF1[4] = {59, 84, 94, 104};      // F1 plain, Shift, Ctrl, Alt
  static constexpr uint8_t kF11[4] = {133, 135, 137, 139};  // F11 likewise
  static constexpr int kColumn[6] = {0, 1, 2, 2, 3, 3};
  int column = kColumn[group];
  uint8_t scan = key < 10 ? static_cast<uint8_t>(kF1[column] + key) : static_cast<uint8_t>(kF11[column] + key - 10);
  return Extended(scan, kFlags[group]);
}
}  // namespace

std::optional<ConsoleKey> KeyForName(std::string_view name) {
  if (name.starts_with("KEY_F(") && name.ends_with(")")) {
    int number = 0;
    for (char c : name.substr(6, name.size() - 7)) {
      if (c < '0' || c > '9' || number > 99) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    return FunctionKey(number);
  }
  for (const BlockKey& block : kBlockKeys) {
    if (name == block.name) return BlockKeyFor(block, 0);
    if (name == block.shiftedName) return BlockKeyFor(block, kShiftLeft);
    std::string_view stem = block.extendedName;
    if (name.size() == stem.size() + 1 && name.starts_with(stem) && name.back() >= '2' && name.back() <= '8') {
      return BlockKeyFor(block, ModifierFlags(name.back() - '0'));
    }
  }
  // The keypad with Num Lock off, and the odd ones.
  if (name == "KEY_A1") return Extended(71);
  if (name == "KEY_A3") return Extended(73);
  if (name == "KEY_B2") return Extended(76);
  if (name == "KEY_C1") return Extended(79);
  if (name == "KEY_C3") return Extended(81);
  if (name == "KEY_BTAB") return Extended(15, kShiftLeft);
  if (name == "KEY_ENTER") return ConsoleKey{BiosKey{13, 28}};
  if (name == "KEY_BACKSPACE") return ConsoleKey{BiosKey{8, 14}};
  return std::nullopt;
}

std::optional<ConsoleKey> KeyForCharacter(char32_t c, bool alt) {
  bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
  if (alt) {
    if (lower || upper) return Extended(kLetterScan[(c | 0x20) - 'a'], upper ? kShiftAlt | kShiftLeft : kShiftAlt);
    if (c >= '1' && c <= '9') return Extended(static_cast<uint8_t>(120 + c - '1'), kShiftAlt);
    if (c == '0') return Extended(129, kShiftAlt);
    if (c == '-') return Extended(130, kShiftAlt);
    if (c == '=') return Extended(131, kShiftAlt);
    if (c == 8 || c == 127) return Extended(14, kShiftAlt);
    return std::nullopt;
  }
  switch (c) {
    case 0: return Extended(3, kShiftCtrl);  // Ctrl-2
    case 8:
    case 127: return ConsoleKey{BiosKey{8, 14}};
    case 9: return ConsoleKey{BiosKey{9, 15}};
    case 10:
    case 13: return ConsoleKey{BiosKey{13, 28}};
    case 27: return ConsoleKey{BiosKey{27, 1}};
    case ' ': return ConsoleKey{BiosKey{' ', 57}};
    default: break;
  }
  if (c >= 1 && c <= 26) return ConsoleKey{BiosKey{static_cast<uint8_t>(c), kLetterScan[c - 1]}, kShiftCtrl};
  if (lower || upper)
    return ConsoleKey{BiosKey{static_cast<uint8_t>(c), kLetterScan[(c | 0x20) - 'a']}, upper ? kShiftLeft : uint8_t{0}};
  if (c >= '0' && c <= '9') return ConsoleKey{BiosKey{static_cast<uint8_t>(c), kDigitScan[c - '0']}};
  if (c < 0x80) return ConsoleKey{BiosKey{static_cast<uint8_t>(c), 0}};
  int byte = UnicodeToCp437(c);
  if (byte < 0) return std::nullopt;
  return ConsoleKey{BiosKey{static_cast<uint8_t>(byte), 0}};  // as typed with Alt and the keypad
}

bool WantTerminalConsole(const Config& config) {
  if (config.console == ConsoleMode::kNone) return false;
  if (config.console == ConsoleMode::kTerminal) return true;
  if (!isatty(0) || !isatty(1)) return false;
  struct stat in;
  if (fstat(0, &in) != 0) return false;
  for (const PortConfig& port : config.ports) {
    std::string_view endpoint = port.endpoint;
    if (auto plus = endpoint.find('+'); plus != std::string_view::npos) endpoint = endpoint.substr(0, plus);
    if (endpoint == "stdio") return false;
    struct stat line;
    bool same = false;
    if (endpoint.starts_with("fd:")) {
      int fd = std::atoi(std::string(endpoint.substr(3)).c_str());
      same = fd <= 2 || (fstat(fd, &line) == 0 && S_ISCHR(line.st_mode) && line.st_rdev == in.st_rdev);
    } else if (endpoint.starts_with("tty:")) {
      same = stat(std::string(endpoint.substr(4)).c_str(), &line) == 0 && line.st_rdev == in.st_rdev;
    }
    if (same) return false;
  }
  return true;
}

Console::Console(Machine& machine, Poller& poller) : machine_(machine), poller_(poller) {}

std::unique_ptr<Console> Console::Open(Machine& machine, Poller& poller, int inFd, int outFd, int escapeMs,
                                       std::string& error, const char* term) {
  std::unique_ptr<Console> console(new Console(machine, poller));
  UseUtf8Locale();
  restoreHaveTermios = tcgetattr(inFd, &restoreTermios) == 0;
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
  console->screen_ = newterm(term, console->out_, console->in_);
  if (console->screen_ == nullptr) {
    error = std::string("cannot use the terminal (TERM=") +
            (term                  ? term
             : std::getenv("TERM") ? std::getenv("TERM")
                                   : "") +
            ")";
    return nullptr;
  }
  set_term(console->screen_);
  if (!Capable("cup")) {
    endwin();
    delscreen(console->screen_);
    console->screen_ = nullptr;
    error = "the terminal cannot place its cursor";
    return nullptr;
  }
  raw();  // Ctrl-C, Ctrl-S and Ctrl-Z come as keys; Ctrl-C is the sysop's Ctrl-Break
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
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
  restoreLength = 0;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(name);
  restoreInFd = inFd;
  restoreOutFd = outFd;
  restoreArmed = 1;
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(RestoreTerminalRaw);
    atExitInstalled = true;
  }
  Console* self = console.get();
  // Keys come from a terminal only: a file or /dev/null would always poll as readable.
  if (isatty(inFd)) {
    console->pollId_ = poller.Add(inFd, POLLIN, [self](short revents) {
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal is gone: stop reading and drawing, the PC screen stays in memory.
        self->hungUp_ = true;
        self->poller_.Remove(self->pollId_);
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
  machine_.RemoveIdleDevice(this);
  if (pollId_) poller_.Remove(pollId_);
  if (screen_ != nullptr) {
    set_term(screen_);
    endwin();
    delscreen(screen_);
    restoreArmed = 0;
  }
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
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
  wmove(stdscr, row, 0);
  wclrtobot(stdscr);
  wattron(stdscr, A_REVERSE);
  waddstr(stdscr, kStatus);
  if (!statusNote_.empty()) waddstr(stdscr, (" \u2014 " + statusNote_).c_str());
  for (int column = getcurx(stdscr); column < std::min(COLS, TextScreen::kColumns); ++column) waddch(stdscr, ' ');
  wattroff(stdscr, A_REVERSE);
}

void Console::Draw() {
  if (hungUp_) return;
  TextScreen& pc = machine_.screen();
  if (!repaint_ && !terminalResized && pc.Changes() == drawnChanges_ && pc.Beeps() == drawnBeeps_) return;
  set_term(screen_);
  if (terminalResized) {
    terminalResized = 0;
    struct winsize size;
    if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    repaint_ = true;
  }
  int rows = pc.Rows();
  if (rows != drawnRows_ || pc.VideoMode() != drawnMode_) repaint_ = true;
  if (repaint_) {
    werase(stdscr);
    DrawStatus();
  }
  int shownRows = std::min(rows, LINES), shownColumns = std::min(TextScreen::kColumns, COLS);
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      const Cell& cell = pc.CellAt(column, row);
      Cell& drawn = drawn_[row * TextScreen::kColumns + column];
      if (repaint_ || cell != drawn) {
        PutCell(column, row, cell);
        drawn = cell;
      }
    }
  }
  // Cursor: hidden, an underline-like cursor, or the terminal's very visible one for a block.
  int visibility = pc.CursorHidden() ? 0 : pc.CursorStart() <= 2 ? 2 : 1;
  bool onTerminal = pc.CursorRow() < shownRows && pc.CursorColumn() < shownColumns;
  if (!onTerminal) visibility = 0;
  if (visibility != drawnCursor_) {
    curs_set(visibility);
    drawnCursor_ = visibility;
  }
  if (onTerminal) wmove(stdscr, pc.CursorRow(), pc.CursorColumn());
  if (pc.Beeps() != drawnBeeps_) beep();
  wnoutrefresh(stdscr);
  doupdate();
  drawnChanges_ = pc.Changes();
  drawnBeeps_ = pc.Beeps();
  drawnRows_ = rows;
  drawnMode_ = pc.VideoMode();
  repaint_ = false;
}

void Console::Push(const ConsoleKey& key) { machine_.keyboard().Push(key.key, key.shiftFlags); }

void Console::ReadKeys() {
  if (hungUp_) return;
  set_term(screen_);
  bool escape = false;  // an Esc waits for the key after it: Alt
  for (;;) {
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
