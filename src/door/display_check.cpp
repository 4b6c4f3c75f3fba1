/*
 * Finds the places where a display file or a text would look different to a caller than to the
 * sysop, or would show something unintended. CheckDisplayFile loads the file and DisplayChecker
 * examines it: first the raw bytes, then a run of the file through the ANSI emulator with a
 * ScreenProbe between it and the local screen, and last the text left outside the sequences. Each
 * finding keeps the byte offset it came from, which becomes a line and column. CheckTextCodes
 * works apart from this, on a single text with colour codes and macros, and draws nothing.
 */
#include "door/display_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "door/display_files.h"
#include "door/macros.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/format.h"

namespace qv {
namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kTab = 9;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kSub = 26;
constexpr int kColumns = 80;
// An everyday caller's terminal: the sysop's screen has one row more.
constexpr int kCallerRows = 24;
// The editor's notes at a file's end: "SAUCE00" and 121 bytes, after "COMNT" and 64 bytes a
// line of comment when it has any.
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kCommentLine = 64;

// In the order of the last digit of an SGR colour, where 1 is red and 4 is blue; the PC's
// attribute bits have these two the other way round.
const char* const kColourNames[8] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(uint8_t c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
bool IsHex(uint8_t c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A sequence as the sysop reads it: ESC as "ESC".
std::string Shown(std::string_view bytes) {
  std::string text;
  for (char c : bytes) text += c == static_cast<char>(kEsc) ? std::string("ESC") : std::string(1, c);
  return text;
}

std::string Number(long value) { return std::to_string(value); }

// Reads up to kCheckedBytesMax bytes; a longer file is cut there and still counts as read. After a
// failed read the handle is closed and the result is false, but bytes may hold the part read so
// far, so the caller clears it.
bool ReadWholeFile(std::string_view name, std::string& bytes) {
  bytes.clear();
  Dos& dos = platform::dos();
  DosHandle handle = 0;
  if (dos.Open(name, 0x40, handle) != 0) return false;  // read, others may read and write
  char buffer[16384];
  bool read = true;
  while (bytes.size() < kCheckedBytesMax) {
    uint16_t done = 0;
    if (dos.Read(handle, buffer, sizeof buffer, done) != 0) {
      read = false;
      break;
    }
    bytes.append(buffer, std::min<std::size_t>(done, kCheckedBytesMax - bytes.size()));
    // A block that comes back short marks the end of the file.
    if (done < sizeof buffer) break;
  }
  dos.Close(handle);
  return read;
}

// The local screen as the emulator draws on it, watched: every call goes on to the screen.
class ScreenProbe : public Screen {
 public:
  // Keeps a reference to the real screen, which has to outlive the probe.
  explicit ScreenProbe(Screen& screen) : screen_(screen) {}

  // What the screen did since the last Take().
  struct Seen {
    bool scrolled = false;   // a row went off the top
    bool toLastRow = false;  // a line feed or a wrap took the cursor onto row 25
    bool glyph = false;      // a character was drawn
    bool cleared = false;    // the whole screen was cleared
    int moveColumn = 0;      // a move of the cursor the screen did not make: where to
    int moveRow = 0;
    bool moveToLastRow = false;  // a move onto row 25
  };
  // Hands over the events and starts afresh, so that what is seen after one step belongs to that
  // step alone.
  Seen Take() { return std::exchange(seen_, Seen{}); }
  // The calls that follow are a cursor move of a sequence (not the emulator's own moves while it
  // clears a region).
  void Moving(bool moving) { moving_ = moving; }

  void WriteChar(uint8_t ch) override {
    const int rows = screen_.ScreenRows();
    // The position is read before the character is passed on, since writing it moves the cursor
    // and may scroll.
    const int column = screen_.WhereX(), row = screen_.WhereY();
    screen_.WriteChar(ch);
    const bool glyph = ch != 7 && ch != 8 && ch != kLf && ch != kCr;
    // A line feed, or a glyph in column 80, takes the cursor down. On a 25-row screen that is a
    // move onto the last row from row 24 and a scroll from row 25. Bell, backspace and CR draw
    // nothing, but a TAB counts as a glyph, because the local screen draws one for it.
    const bool down = ch == kLf || (glyph && column == kColumns);
    seen_.glyph = seen_.glyph || glyph;
    if (down && row == rows) seen_.scrolled = true;
    if (down && row == rows - 1 && rows > kCallerRows) seen_.toLastRow = true;
  }
  void GotoXY(uint8_t column, uint8_t row) override {
    const int rows = screen_.ScreenRows();
    // Only a move asked for by a sequence is recorded, and only when it lies outside the screen.
    // The call is passed on below either way, so the screen itself decides what to do with it.
    if (moving_ && (column > kColumns || row > rows)) {
      seen_.moveColumn = column;
      seen_.moveRow = row;
    }
    if (moving_ && row == rows && rows > kCallerRows && column <= kColumns) seen_.moveToLastRow = true;
    screen_.GotoXY(column, row);
  }
  void ClrScr() override {
    seen_.cleared = true;
    screen_.ClrScr();
  }
  uint8_t WhereX() override { return screen_.WhereX(); }
  uint8_t WhereY() override { return screen_.WhereY(); }
  void ClrEol() override { screen_.ClrEol(); }
  uint16_t ReadCell(uint8_t column, uint8_t row) override { return screen_.ReadCell(column, row); }
  void WriteCell(uint8_t column, uint8_t row, uint16_t cell) override { screen_.WriteCell(column, row, cell); }
  uint8_t TextAttr() override { return screen_.TextAttr(); }
  void SetTextAttr(uint8_t attribute) override { screen_.SetTextAttr(attribute); }
  uint8_t VideoMode() override { return screen_.VideoMode(); }
  void SetVideoMode(uint8_t mode) override { screen_.SetVideoMode(mode); }
  uint8_t ScreenRows() override { return screen_.ScreenRows(); }
  void SetCursorShape(uint8_t start, uint8_t end) override { screen_.SetCursorShape(start, end); }
  void SetDirectVideo(bool direct) override { screen_.SetDirectVideo(direct); }
  // Silent: a bell in a file is no finding, and the check does not wait for its tones.
  void Sound(uint16_t) override {}
  void NoSound() override {}
  void Delay(uint16_t) override {}

 private:
  Screen& screen_;
  Seen seen_;
  bool moving_ = false;
};

// The screen the check draws on installed for its time, the previous platform back after.
class ProbeInstalled {
 public:
  // Copies the whole platform and replaces just the screen, so files, BIOS and the rest work as
  // before. The probe must live longer than this object, because the installed platform points at
  // it.
  explicit ProbeInstalled(ScreenProbe& probe) : previous_(CurrentPlatform()) {
    Platform platform = previous_;
    platform.screen = &probe;
    InstallPlatform(platform);
  }
  ~ProbeInstalled() { InstallPlatform(previous_); }
  // A copy would put the previous platform back a second time, at the end of its own life.
  ProbeInstalled(const ProbeInstalled&) = delete;
  ProbeInstalled& operator=(const ProbeInstalled&) = delete;

 private:
  Platform previous_;
};

// The SGR parameters a terminal and the sysop's screen read differently: each a short key (one
// finding per key and file) and what each side does.
struct SgrDifference {
  std::string key;
  std::string text;
};

// Both lists run in step, one entry per parameter: empty tells a missing number from a written
// one, which the value alone does not show. The result is in parameter order and may hold the same
// key twice; Add merges those.
std::vector<SgrDifference> SgrDifferences(const std::vector<int>& values, const std::vector<bool>& empty) {
  std::vector<SgrDifference> out;
  // The plain ESC[m gets a wording of its own, without a parameter number.
  if (values.size() == 1 && empty[0]) {
    out.push_back({"sgr-empty", "the sysop's screen turns bold on, a terminal turns every attribute off (ESC[0m)"});
    return out;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    const std::string at = "parameter " + Number(static_cast<long>(i + 1));
    if (empty[i]) {
      out.push_back({"sgr-empty", at + " is empty: the sysop's screen reads it as 1 (bold), a terminal as 0 (every "
                                       "attribute off)"});
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      out.push_back({"sgr-256", Number(v) + ";5;" + Number(values[i + 2]) + ": a terminal sets " +
                                    (v == 38 ? "the foreground" : "the background") + " to colour " +
                                    Number(values[i + 2]) + " of 256, the sysop's screen reads the 5 as blink on"});
      // Steps over the parameters that belong to the colour, so they are not judged as codes of
      // their own. In 1;38;5;196 the 38 is at index 1; i becomes 3, and the loop goes on behind
      // the 196.
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < values.size() && values[i + 1] == 2) {
      out.push_back({"sgr-rgb", Number(v) + ";2;" + Number(values[i + 2]) + ";" + Number(values[i + 3]) + ";" +
                                    Number(values[i + 4]) +
                                    ": a terminal sets a 24-bit colour, the sysop's screen "
                                    "reads the three numbers as codes of their own"});
      i += 4;
    } else if (v == 4) {
      out.push_back({"sgr-4", "4: a terminal underlines, the sysop's screen shows bold"});
    } else if (v == 22) {
      out.push_back({"sgr-22", "22: a terminal turns bold off, the sysop's screen stays bold (only 0 ends it there)"});
    } else if (v == 25) {
      out.push_back({"sgr-25", "25: a terminal stops blinking, the sysop's screen goes on (only 0 ends it there)"});
    } else if (v == 39 || v == 49) {
      const std::string layer = v == 39 ? "foreground" : "background";
      std::string text = Number(v);
      text += ": a terminal takes its default " + layer;
      text += ", the sysop's screen keeps the " + layer + " it had";
      out.push_back({"sgr-" + Number(v), text});
    } else if ((v >= 90 && v <= 97) || (v >= 100 && v <= 107)) {
      const bool fore = v < 100;
      out.push_back({fore ? "sgr-90" : "sgr-100", Number(v) + ": a terminal sets the " +
                                                      (fore ? "foreground" : "background") + " to bright " +
                                                      kColourNames[v % 10] + ", the sysop's screen ignores it"});
    } else if (!(v == 0 || v == 1 || v == 5 || v == 6 || v == 7 || v == 8 || v == 27 || (v >= 30 && v <= 37) ||
                 (v >= 40 && v <= 47))) {
      // Whatever the condition does not list ends up here, including a 38 or 48 whose colour
      // parameters are incomplete. The listed codes give no finding.
      out.push_back({"sgr-other", Number(v) + ": the sysop's screen ignores it, a terminal may act on it"});
    }
  }
  return out;
}

class DisplayChecker {
 public:
  // Serves one file and one Run. The file name, bytes and out are referred to, not copied, so they
  // must outlive the checker. first_ marks where this file's findings begin, and those already in
  // out stay untouched.
  DisplayChecker(std::string_view file, DisplayUse use, const std::string& bytes, std::vector<BoardFinding>& out)
      : file_(file), use_(use), bytes_(bytes), out_(out), first_(out.size()) {
    // The offset at which each line begins: "ab", LF, "cd" gives 0 and 3. The list is ascending,
    // which the search in Add depends on.
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      if (bytes_[i] == static_cast<char>(kLf)) lineStarts_.push_back(i + 1);
  }

  void Run() {
    CheckEnd();
    CheckUtf8();
    Screen& screen = platform::screen();
    ScreenProbe probe(screen);
    {
      // In a block of its own, so that the previous screen is back before the probe goes out of
      // scope and before the visible text is checked.
      ProbeInstalled installed(probe);
      const uint8_t attribute = screen.TextAttr();
      screen.SetTextAttr(0x07);
      ClearLocalScreen();
      StartAnsiEmulator();
      // Drops what the preparation did to the screen. A clear seen there would count as the file's
      // own and silence the "no-clear" finding.
      probe.Take();
      // The door's own reader supplies the steps, so the check sees the file end and the lines
      // break where they do for a caller.
      ReadShownFile(file_, [&](int step) { Step(step, probe); });
      screen.SetTextAttr(attribute);
      // The file may have ended in the middle of a sequence; the emulator must not carry that
      // state into whatever is drawn next.
      StartAnsiEmulator();
    }
    CheckVisibleText();
    // The counts are appended before the sort, because the notes and firstScroll_ hold positions
    // in out_ that the sort makes invalid.
    for (const auto& [key, note] : notes_)
      if (note.more > 0) out_[note.index].text += " (and " + Number(note.more) + " more in this file)";
    if (scrolls_ > 1) out_[firstScroll_].text += " (" + Number(scrolls_) + " rows in all)";
    // Findings arrive in the order of the checks, not of the file. The stable sort puts them in
    // reading order and leaves those at the same place as they came.
    std::stable_sort(out_.begin() + static_cast<std::ptrdiff_t>(first_), out_.end(),
                     [](const BoardFinding& a, const BoardFinding& b) {
                       return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
  }

 private:
  struct Note {
    std::size_t index;  // in out_
    long more = 0;
  };

  // Keeps one finding per key and file: the first one is written, later ones only raise its count,
  // and their text is dropped. A new note takes out_.size() as its index because the finding is
  // pushed right after.
  void Add(std::string_view key, std::size_t offset, FindingSeverity severity, std::string text) {
    auto [note, fresh] = notes_.try_emplace(std::string(key), Note{out_.size()});
    if (!fresh) {
      ++note->second.more;
      return;
    }
    const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - 1;
    out_.push_back(BoardFinding{std::string(file_), static_cast<uint32_t>(line - lineStarts_.begin() + 1),
                                static_cast<uint32_t>(offset - *line + 1), severity, std::move(text)});
  }
  void Warn(std::string_view key, std::size_t offset, std::string text) {
    Add(key, offset, FindingSeverity::kWarning, std::move(text));
  }

  // One step of the shown file: a byte at offset_, or the line end the session writes there.
  void Step(int step, ScreenProbe& probe) {
    if (offset_ >= bytes_.size() && step != kShownLineEnd) return;  // past what was read
    const std::size_t at = offset_;
    if (step == kShownLineEnd) {
      // The reader reports CR, or CR and LF, as a single step, so offset_ has to pass both bytes
      // to stay level with it. A line end that stands at no CR uses up no byte.
      if (offset_ < bytes_.size() && bytes_[offset_] == static_cast<char>(kCr)) {
        ++offset_;
        if (offset_ < bytes_.size() && bytes_[offset_] == static_cast<char>(kLf)) ++offset_;
      }
      // The line end goes into the visible text too, which keeps a word at the end of one line
      // from joining the first word of the next.
      visible_ += '\n';
      visibleAt_.push_back(at);
      EmulateChar(kCr);
      EmulateChar(kLf);
      Watch(probe.Take(), at, true);
      return;
    }
    ++offset_;
    const auto ch = static_cast<uint8_t>(step);
    // Taken before the byte is emulated, since EmulateChar changes the state. The comparison of
    // the state before and after is what reveals a sequence broken off.
    const bool inSequence = ansiEmulator.emuState != 0;
    if (!inSequence && ch != kEsc) {
      visible_ += static_cast<char>(ch);
      visibleAt_.push_back(at);
    }
    if (ch == kEsc && !inSequence) sequenceStart_ = at;
    // The byte that ends a sequence: in ESC[1;31m the digits and the semicolon only collect
    // parameters, and the m is final. State 1, straight after ESC, does not count, because the "["
    // is still to come.
    const bool final = inSequence && ansiEmulator.emuState >= 2 && !IsDigit(ch) && ch != ';' && ch != '=' && ch != '?';
    if (ch == kTab && !inSequence) {
      // Tab stops lie at columns 9, 17, 25 and so on: from column 10 the sum is 9 / 8 * 8 + 9 =
      // 17. The cursor still stands where the TAB was met, as the byte is emulated further down.
      Warn("tab", at,
           "a TAB: the sysop's screen shows its glyph (a ring) in the cell, a terminal moves on to the "
           "next tab stop (column " +
               Number((platform::screen().WhereX() - 1) / 8 * 8 + 9) + ")");
    }
    // Comes before EmulateChar, while the emulator still holds the parameters and the cursor has
    // not moved.
    if (final) Dispatch(ch, at);
    probe.Moving(final && std::string_view("HfABCDu").find(static_cast<char>(ch)) != std::string_view::npos);
    EmulateChar(ch);
    probe.Moving(false);
    // The emulator is back in its resting state although no final byte came, so it has given the
    // sequence up.
    if (inSequence && !final && ansiEmulator.emuState == 0)
      Warn("broken", sequenceStart_,
           Shown(std::string_view(bytes_).substr(sequenceStart_, at + 1 - sequenceStart_)) +
               ": the sysop's screen breaks this sequence off and shows it as text (" +
               (ch == ';' ? "more than five parameters, or an empty one between two \";\"" : "no \"[\" after ESC") +
               "), a terminal reads it as a sequence");
    Watch(probe.Take(), at, false);
  }

  // A sequence's final byte, with the emulator's parameters as the sysop's screen reads them.
  void Dispatch(uint8_t final, std::size_t at) {
    const AnsiEmulatorState& e = ansiEmulator;
    const std::string sequence = Shown(std::string_view(bytes_).substr(sequenceStart_, at + 1 - sequenceStart_));
    Screen& screen = platform::screen();
    if (final == 'm') {
      std::vector<int> values;
      std::vector<bool> empty;
      // The empty flag is stored next to the number because an empty parameter means different
      // things to the two sides.
      for (int i = 0; i < e.paramIndex; ++i) {
        values.push_back(TextToInt(e.paramText[i]));
        empty.push_back(e.paramText[i].empty());
      }
      for (const SgrDifference& difference : SgrDifferences(values, empty))
        Warn(difference.key, sequenceStart_, sequence + ": " + difference.text);
    } else if (final == 'K' && e.paramText[0].empty() && screen.WhereX() > 1) {
      // In column 1 both sides clear the same cells, so the finding needs a cursor further right.
      Warn("clear-line", sequenceStart_,
           sequence + ": the sysop's screen clears the whole row, a terminal only from the cursor (column " +
               Number(screen.WhereX()) + ") to its end");
    } else if (final == 'J' && e.paramText[0].empty() && (screen.WhereX() > 1 || screen.WhereY() > 1)) {
      // With the cursor already at the top left both sides end up with the same screen, so nothing
      // is reported there.
      Warn("clear-screen", sequenceStart_,
           sequence +
               ": the sysop's screen clears all of it and homes the cursor, a terminal clears only from "
               "the cursor on and leaves it there");
    } else if (std::string_view("ABCDHfJKmsuhl").find(static_cast<char>(final)) == std::string_view::npos) {
      Warn("unknown-" + std::string(1, static_cast<char>(final)), sequenceStart_,
           sequence + ": a sequence the sysop's screen does not know: it shows it as text, a terminal acts on it");
    }
  }

  void Watch(const ScreenProbe::Seen& seen, std::size_t at, bool lineEnd) {
    // A clear counts only while nothing has been drawn; one that comes later cannot undo drawing
    // over the bulletin.
    if (seen.cleared && !drawn_) cleared_ = true;
    if (seen.glyph && !drawn_) {
      drawn_ = true;
      if (use_ == DisplayUse::kMenuScreen && !cleared_)
        Warn("no-clear", at,
             "the menu screen draws before it clears the screen: the door clears none before the menu, so after a "
             "bulletin it is drawn over the bulletin from where the bulletin left the cursor (ESC[2J, or a form "
             "feed in the plain form, first clears it)");
    }
    if (seen.moveColumn != 0) {
      // When both column and row lie outside, the edge named is the right one; the text gives both
      // numbers anyway.
      const bool right = seen.moveColumn > kColumns;
      Warn("move-past-edge", sequenceStart_,
           Shown(std::string_view(bytes_).substr(sequenceStart_, at + 1 - sequenceStart_)) +
               ": a cursor move past the " + (right ? "right" : "bottom") + " edge (to column " +
               Number(seen.moveColumn) + ", row " + Number(seen.moveRow) +
               "): the sysop's screen ignores it and the cursor stays, a terminal stops it at the edge");
    }
    if ((seen.toLastRow || seen.moveToLastRow) && !reachedLastRow_) {
      reachedLastRow_ = true;
      // A move is reported at the ESC that began it, a wrap or line feed at the byte that caused
      // it. Only the first arrival on row 25 is reported.
      Warn("rows-24", seen.moveToLastRow ? sequenceStart_ : at,
           seen.moveToLastRow
               ? "a cursor move to row 25: the sysop's screen goes there, an 80x24 caller's terminal stops it at "
                 "row 24"
               : std::string(lineEnd ? "the line end here" : "this character") +
                     " takes the cursor to row 25: an 80x24 caller's screen scrolls one row (what is drawn at "
                     "fixed rows afterwards lands one row lower than on the sysop's screen)");
    }
    // The scrolled rows are counted here and not by Add, which is called just for the first. Its
    // position is noted beforehand so that Run can append the total.
    if (seen.scrolled && scrolls_++ == 0) {
      firstScroll_ = out_.size();
      Add("rows-25", at, FindingSeverity::kWarning,
          std::string(lineEnd ? "the line end here" : "this character") +
              " scrolls the screen on an 80x25 caller and on the sysop's screen: its top row is lost");
    }
  }

  // The text the file shows, outside its sequences: a node number or a sysop's name written into
  // the art, and codes of the output engine, which display files never go through.
  void CheckVisibleText() {
    const std::string& t = visible_;
    std::set<std::string> nodes;
    std::size_t firstNode = std::string::npos;
    for (std::size_t i = 0; i + 4 <= t.size(); ++i) {
      if (!WordAt(t, i, "node")) continue;
      std::size_t j = i + 4;
      while (j < t.size() && (t[j] == ' ' || t[j] == ':' || t[j] == '#')) ++j;
      std::size_t k = j;
      while (k < t.size() && IsDigit(static_cast<uint8_t>(t[k]))) ++k;
      // A number is required and must not run into a letter: "Node: 12" gives 12, while "node
      // list" and "node 3a" are passed over.
      if (k == j || (k < t.size() && IsLetter(static_cast<uint8_t>(t[k])))) continue;
      nodes.insert(t.substr(j, k - j));
      if (firstNode == std::string::npos) firstNode = i;
    }
    // A screen that lists several nodes is about the board's nodes; one that names one tells
    // every caller that node.
    if (nodes.size() == 1)
      Warn("node", visibleAt_[firstNode],
           "the art says \"" + t.substr(firstNode, 4) + " " + *nodes.begin() +
               "\" on every node: display files are shown as they stand; a text the door writes (an item of "
               "KVR_LX10.CF2) can say @NODENR@ instead");
    for (std::size_t i = 0; i + 5 <= t.size(); ++i) {
      if (!WordAt(t, i, "sysop")) continue;
      std::size_t j = i + 5;
      while (j < t.size() && t[j] == ' ') ++j;
      if (j >= t.size() || t[j] != ':') continue;
      ++j;
      while (j < t.size() && t[j] == ' ') ++j;
      std::size_t k = j;
      // Takes letters, and a space only if a capital follows, so "Sysop: Night Owl welcomes you"
      // yields "Night Owl". The name must also begin with a capital, and the first one found ends
      // the search.
      while (k < t.size() && (IsLetter(static_cast<uint8_t>(t[k])) ||
                              (t[k] == ' ' && k + 1 < t.size() && IsUpper(static_cast<uint8_t>(t[k + 1])))))
        ++k;
      if (k == j || !IsUpper(static_cast<uint8_t>(t[j]))) continue;
      Warn("sysop", visibleAt_[i],
           "the art names the sysop (\"" + t.substr(i, k - i) +
               "\"): display files are shown as they stand; a text the door writes (an item of KVR_LX10.CF2) can "
               "say @SYSOP@, which follows the board's configuration");
      break;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
      std::size_t length = 0;
      // Pipe codes run from |00 to |59, hence the limit of 5 on the first digit.
      if (t[i] == '|' && i + 2 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '5' &&
          IsDigit(static_cast<uint8_t>(t[i + 2])))
        length = 3;
      if (t[i] == '@' && i + 3 < t.size() && (t[i + 1] == 'X' || t[i + 1] == 'x') &&
          IsDigit(static_cast<uint8_t>(t[i + 2])) && IsHex(static_cast<uint8_t>(t[i + 3])))
        length = 4;
      // Macros are looked up only where no @X code was recognised, so one "@" is not taken for
      // both.
      if (t[i] == '@' && length == 0) {
        const std::size_t end = MacroTokenEnd(t, i);
        if (!MacroName(std::string_view(t).substr(i + 1, end - i - 1)).empty()) length = end - i;
      }
      if (length == 0) continue;
      Warn("code", visibleAt_[i],
           "\"" + t.substr(i, length) +
               "\" shows as it stands: display files are sent without the door's codes, which work in the texts "
               "the door writes (the menu's KVR_LX10.CF1 and .CF2)");
      // Goes on behind the code, together with the loop's own step, so none of its characters
      // starts another finding.
      i += length - 1;
    }
  }

  // Compares without regard to case; word must be given in small letters, because setting bit 0x20
  // turns a capital into its small letter. A letter on either side rules the match out: "nodes"
  // fails, "node5" passes.
  static bool WordAt(const std::string& t, std::size_t i, std::string_view word) {
    if (i > 0 && IsLetter(static_cast<uint8_t>(t[i - 1]))) return false;
    if (i + word.size() > t.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if ((t[i + k] | 0x20) != word[k]) return false;
    return i + word.size() == t.size() || !IsLetter(static_cast<uint8_t>(t[i + word.size()]));
  }

  // The file's end: a Ctrl-Z (SUB) ends what the door shows, so the editor's SAUCE record after
  // one is hidden, one without it shows as text, and anything else after a SUB never shows.
  void CheckEnd() {
    const std::size_t sub = bytes_.find(static_cast<char>(kSub));
    std::size_t notes = bytes_.size();
    if (bytes_.size() >= kSauceSize && bytes_.compare(bytes_.size() - kSauceSize, 7, "SAUCE00") == 0) {
      notes = bytes_.size() - kSauceSize;
      // Byte 104 of the SAUCE record holds the number of comment lines. Two of them make a block
      // of 5 + 2 * 64 = 133 bytes in front of the record, and it is counted as notes only if
      // "COMNT" really stands at its start.
      const auto comments = static_cast<uint8_t>(bytes_[bytes_.size() - kSauceSize + 104]);
      const std::size_t block = 5 + comments * kCommentLine;
      if (comments > 0 && notes >= block && bytes_.compare(notes - block, 5, "COMNT") == 0) notes -= block;
      if (sub == std::string::npos || sub > notes)
        Warn("sauce", notes,
             "the editor's SAUCE record here is shown as text on both sides: no SUB byte (26) before it ends "
             "the screen there");
    }
    if (sub == std::string::npos) return;
    // Counts the bytes between the SUB and the editor's notes. A SUB at 1000 with notes from 1001
    // hides nothing of the art and gives 0; notes from 1010 mean 9 bytes a caller never gets. A
    // SUB inside the notes also gives 0.
    const std::size_t after = notes > sub ? notes - sub - 1 : 0;
    if (after > 0)
      Warn("sub", sub,
           "a SUB byte (26) ends the screen here: the door never shows the " + Number(static_cast<long>(after)) +
               " bytes after it");
  }

  // Text saved by a modern editor: UTF-8, which the door sends as code page 437 bytes.
  void CheckUtf8() {
    // Stops at the SUB, as nothing after it is shown. Without one, find returns the largest value
    // and the minimum is the file's size.
    const std::size_t end = std::min(bytes_.find(static_cast<char>(kSub)), bytes_.size());
    std::size_t valid = 0, invalid = 0, first = std::string::npos, firstLength = 0;
    for (std::size_t i = 0; i < end;) {
      const auto c = static_cast<uint8_t>(bytes_[i]);
      const std::size_t length = c < 0x80                ? 1
                                 : c >= 0xC2 && c < 0xE0 ? 2
                                 : c >= 0xE0 && c < 0xF0 ? 3
                                 : c >= 0xF0 && c < 0xF5 ? 4
                                                         : 0;
      bool ok = length > 0 && i + length <= end;
      // Each following byte must have the form 10xxxxxx. C3 A9 passes as one character; a line
      // drawn with C4 C4 in code page 437 fails, as the second C4 is no such byte.
      for (std::size_t k = 1; ok && k < length; ++k) ok = (static_cast<uint8_t>(bytes_[i + k]) & 0xC0) == 0x80;
      if (!ok) {
        ++invalid;
        ++i;
        continue;
      }
      if (length > 1) {
        if (first == std::string::npos) {
          first = i;
          firstLength = length;
        }
        ++valid;
      }
      i += length;
    }
    // A single invalid byte is taken as proof of code page 437, and a file of plain ASCII has no
    // longer character at all; neither is reported.
    if (valid == 0 || invalid > 0) return;
    Warn("utf8", first,
         "the file looks like UTF-8 text (saved by a modern editor): the door sends its bytes as code page 437, "
         "so the " +
             Number(static_cast<long>(firstLength)) + " bytes here show as \"" + bytes_.substr(first, firstLength) +
             "\" on both sides");
  }

  std::string_view file_;
  DisplayUse use_;
  const std::string& bytes_;
  std::vector<BoardFinding>& out_;
  // Run sorts from here on, so the findings of files checked earlier keep their order.
  std::size_t first_;  // this file's first finding in out_
  std::vector<std::size_t> lineStarts_;
  std::map<std::string, Note> notes_;
  // The next byte of bytes_ to be played; Step keeps it level with the reader, which passes no
  // offsets of its own.
  std::size_t offset_ = 0;
  std::size_t sequenceStart_ = 0;
  std::string visible_;
  // Grows together with visible_: entry i is the file offset of character i, so a match in the
  // text can be reported at its place in the file.
  std::vector<std::size_t> visibleAt_;
  bool drawn_ = false, cleared_ = false, reachedLastRow_ = false;
  long scrolls_ = 0;
  std::size_t firstScroll_ = 0;
};

}  // namespace

// Returns false, with bytes empty and no finding added, if the file cannot be read. Otherwise
// bytes holds what was checked, for the caller to use. The file is drawn on the local screen
// during the check.
bool CheckDisplayFile(std::string_view file, DisplayUse use, std::vector<BoardFinding>& findings, std::string& bytes) {
  if (!ReadWholeFile(file, bytes)) {
    bytes.clear();
    return false;
  }
  DisplayChecker(file, use, bytes, findings).Run();
  return true;
}

// line is taken over as given; the column is the position in text, counted from 1.
void CheckTextCodes(std::string_view text, std::string_view file, uint32_t line, std::vector<BoardFinding>& findings) {
  auto warn = [&](std::size_t at, std::string message) {
    findings.push_back(BoardFinding{std::string(file), line, static_cast<uint32_t>(at + 1), FindingSeverity::kWarning,
                                    std::move(message)});
  };
  // What the output engine makes of a code alone, for a caller with ANSI.
  auto expanded = [](std::string_view code, void (*expand)(ShortText&)) {
    // The expanders take no argument for ANSI and go by the session, so its flag is switched on
    // for the call and put back after. An empty result then means that the code itself yields
    // nothing.
    const bool ansi = doorSession.ansi;
    doorSession.ansi = true;
    ShortText out(code);
    expand(out);
    doorSession.ansi = ansi;
    return out;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto at = [&](std::size_t k) -> uint8_t {
      // Positions past the end read as 0, which is neither digit nor letter, so the tests below
      // need no length checks.
      return i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : uint8_t{0};
    };
    if (text[i] == '|' && IsDigit(at(1))) {
      // Takes the second digit only if there is one: "|7x" is judged as "|7" and "|75" as a whole.
      // Both are reported, the first for its missing digit, the second because it is above 59.
      const std::string code(text.substr(i, IsDigit(at(2)) ? 3 : 2));
      if (code.size() == 3 && at(1) <= '5') {
        if (expanded(code, ExpandPipeCodes).empty())
          warn(i, "\"" + code + "\" is a pipe code the door removes: it shows nothing");
        i += 2;
      } else {
        warn(i, "\"" + code + "\" is no pipe code (\"|\" and two digits, 00 to 59): it shows as it stands");
      }
    } else if (text[i] == '@' && (at(1) == 'X' || at(1) == 'x') && IsHex(at(2)) && IsHex(at(3))) {
      const std::string code(text.substr(i, 4));
      // The first character after the X must be decimal: "@X1F" is a code, "@XA0" is not and stays
      // in the text.
      if (!IsDigit(at(2)))
        warn(i, "\"" + code + "\" is no @X code (a decimal and a hexadecimal digit): it shows as it stands");
      else if (expanded(code, ExpandAtCodes).empty())
        warn(i, "\"" + code + "\" is an @X code without a colour: the door removes it");
    }
  }
  // The macros, as the door fills them in: from the first "@" on, each that starts a macro, until
  // one that does not, which ends them for the rest of the text.
  std::size_t stop = std::string_view::npos;
  for (std::size_t p = text.find('@'); p != std::string_view::npos;) {
    const std::size_t end = MacroTokenEnd(text, p);
    const std::string_view name = MacroName(text.substr(p + 1, end - p - 1));
    if (name.empty()) {
      stop = p;
      break;
    }
    // Looks for the next "@" behind the name just recognised, so a filled-in macro is not examined
    // twice.
    p = text.find('@', p + 1 + name.size());
  }
  if (stop == std::string_view::npos) return;
  const std::size_t stopEnd = MacroTokenEnd(text, stop);
  // The token keeps its closing "@", which the next test asks for. Only capitals closed by "@"
  // pass for a mistyped macro; an address such as user@host ends the macros without being reported
  // as one.
  const std::string_view token = text.substr(stop + 1, stopEnd - stop - 1);
  const bool looksLikeMacro =
      token.size() >= 2 && token.back() == '@' &&
      std::all_of(token.begin(), token.end() - 1, [](char c) { return IsUpper(static_cast<uint8_t>(c)); });
  if (looksLikeMacro) warn(stop, "\"@" + std::string(token) + "\" is no macro the door knows: it shows as it stands");
  // Known macros behind the stopping point are the ones lost. In "@X1F@NODENR@" the "@" of column
  // 1 starts no macro, so the one at column 5 is reported. The first such macro is enough, since
  // the cause is the same for the rest.
  for (std::size_t p = text.find('@', stop + 1); p != std::string_view::npos; p = text.find('@', p + 1)) {
    const std::size_t end = MacroTokenEnd(text, p);
    const std::string_view name = MacroName(text.substr(p + 1, end - p - 1));
    if (name.empty()) continue;
    warn(p, "\"@" + std::string(name) +
                "\" is not filled in: the door stops filling in macros at the \"@\" of column " +
                Number(static_cast<long>(stop + 1)) + " (put @X codes after the macros of a text)");
    return;
  }
}

}  // namespace qv
