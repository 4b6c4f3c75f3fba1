/*
 * Renders the PC screen's cells as UTF-8 text with colour sequences and writes the result to a
 * descriptor or a BoundedOutput. The whole screen is rendered into one static buffer before the
 * first byte is written, so the two printing functions must not run at the same time.
 */
#include "platform/host/console/final_screen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

// PC colour to the ANSI colour digit.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bounded writer over the caller's buffer: once at reaches end, further bytes are dropped, so a
// full buffer cuts the text short, possibly inside a sequence.
struct Out {
  char* at;
  char* end;
  bool Put(char c) {
    if (at == end) return false;
    *at++ = c;
    return true;
  }
  void Text(const char* text) {
    while (*text) Put(*text++);
  }
  // Recurses to put the higher digits first: 97 puts 9, then 7. n must not be negative.
  void Number(int n) {
    if (n >= 10) Number(n / 10);
    Put(static_cast<char>('0' + n % 10));
  }
  // Handles code points up to 0xFFFF in one to three bytes: U+2588 becomes E2 96 88.
  void Utf8(char32_t c) {
    if (c < 0x80) {
      Put(static_cast<char>(c));
    } else if (c < 0x800) {
      Put(static_cast<char>(0xC0 | (c >> 6)));
      Put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      Put(static_cast<char>(0xE0 | (c >> 12)));
      Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      Put(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
};

// A cell that shows nothing: a blank on a black background.
bool Blank(const Cell& cell) {
  uint8_t c = cell.character;
  return (c == ' ' || c == 0 || c == 0xFF) && (cell.attribute & 0xF0) == 0;
}

// Each sequence begins with a reset, so nothing of the previous attribute carries over. Attribute
// 0x1E with 16 colours gives ESC[0;93;44m: foreground 14 is 90 + 3, background 1 is 40 + 4.
void Sgr(Out& out, uint8_t attribute, int colours, bool blink) {
  int fg = attribute & 0x0F, bg = attribute >> 4;
  out.Text("\x1b[0");
  if (blink && (bg & 8)) out.Text(";5");
  // The top background bit is dropped when it already means blink, or when 8 colours leave no
  // bright background.
  if (blink || colours == 8) bg &= 7;
  if (colours == 8 && (fg & 8)) out.Text(";1");
  out.Put(';');
  out.Number((colours == 16 && (fg & 8) ? 90 : 30) + kAnsiColour[fg & 7]);
  out.Put(';');
  out.Number((bg & 8 ? 100 : 40) + kAnsiColour[bg & 7]);
  out.Put('m');
}

}  // namespace

std::size_t RenderFinalScreen(TextScreen& screen, int colours, bool blink, char* buffer, std::size_t capacity) {
  Out out{buffer, buffer + capacity};
  if (screen.VideoMode() == 7) colours = 0;  // the monochrome adapter's attributes are no colours
  int rows = screen.Rows();
  while (rows > 0) {
    bool empty = true;
    for (int column = 0; column < TextScreen::kColumns && empty; ++column)
      empty = Blank(screen.CellAt(column, rows - 1));
    if (!empty) break;
    --rows;
  }
  for (int row = 0; row < rows; ++row) {
    int end = TextScreen::kColumns;
    while (end > 0 && Blank(screen.CellAt(end - 1, row))) --end;
    // -1 equals no attribute, so the first cell of a row sets its colours anew.
    int shown = -1;  // the attribute in force
    for (int column = 0; column < end; ++column) {
      const Cell& cell = screen.CellAt(column, row);
      if (colours > 0 && cell.attribute != shown) {
        Sgr(out, cell.attribute, colours, blink);
        shown = cell.attribute;
      }
      out.Utf8(cell.character == 0 ? U' ' : Cp437ToUnicode(cell.character));
    }
    // Reset before the newline, so that a coloured background does not run on into the next line.
    if (shown >= 0) out.Text("\x1b[0m");
    out.Put('\n');
  }
  return static_cast<std::size_t>(out.at - buffer);
}

namespace {

char rendered[kFinalScreenMax];

}  // namespace

void PrintFinalScreen(int fd, TextScreen& screen, int colours, bool blink) {
  std::size_t length = RenderFinalScreen(screen, colours, blink, rendered, sizeof rendered);
  for (std::size_t done = 0; done < length;) {
    ssize_t n = write(fd, rendered + done, length - done);
    // An interrupted write is repeated; another error, or no bytes taken, gives up the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool PrintFinalScreen(BoundedOutput& out, TextScreen& screen, int colours, bool blink, int64_t deadline) {
  std::size_t length = RenderFinalScreen(screen, colours, blink, rendered, sizeof rendered);
  return WriteBounded(out, rendered, length, deadline) == length;
}

}  // namespace qv::host
