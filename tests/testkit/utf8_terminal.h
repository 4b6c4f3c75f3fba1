// The caller's everyday terminal in tests: a UTF-8 terminal emulator (libvterm, as xterm-type
// terminals behave: a clear does not home the cursor, the last column waits to wrap) fed the
// bytes the door sends, answering what a terminal answers (the cursor position). With code page
// 437 bytes it is such a terminal behind a converter (luit -encoding CP437, pyte with cp437): each
// byte above 127 becomes its glyph's character on the way in, the rest stay as they are.
#pragma once
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace qv::testkit {

enum class TerminalBytes { kUtf8, kCp437 };

class Utf8Terminal {
 public:
  Utf8Terminal(int columns = 80, int rows = 25, TerminalBytes bytes = TerminalBytes::kUtf8);
  ~Utf8Terminal();
  Utf8Terminal(const Utf8Terminal&) = delete;
  Utf8Terminal& operator=(const Utf8Terminal&) = delete;

  void Feed(std::string_view bytes);
  // What the terminal sent back since the last call (answers to questions).
  std::string TakeAnswers();
  // A row (from 1) as UTF-8, an empty cell as a blank.
  std::string Row(int row) const;
  // The whole screen, a row a line.
  std::string Screen() const;
  // The cursor, both from 1.
  int CursorColumn() const;
  int CursorRow() const;

 private:
  VTerm* vterm_;
  VTermScreen* screen_;
  VTermState* state_;
  int columns_, rows_;
  TerminalBytes bytes_;
};

// The telnet commands taken out of what a telnet caller receives, IAC IAC made one 0xFF. A
// command cut off at the end gives nothing yet, so the data of a longer prefix only grows.
std::string WithoutTelnetCommands(const std::string& bytes);

}  // namespace qv::testkit
