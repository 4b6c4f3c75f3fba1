#include "door/saved_screen.h"

#include <string>

#include "door/output.h"
#include "door/session.h"
#include "platform/platform.h"
#include "support/format.h"

namespace qv {
namespace {

constexpr uint8_t kColumns = 80;

uint16_t CellOf(const SavedScreen& saved, int column, int row) {
  return saved.cells[static_cast<size_t>((row - 1) * kColumns + column - 1)];
}

// The colour sequence of a whole PC attribute: colour, brightness, blink and background.
std::string AttributeSequence(uint8_t attribute) {
  return ColourSequence(static_cast<uint8_t>(attribute & 0x8F), static_cast<uint8_t>((attribute >> 4) & 7));
}

void SendText(const std::string& text) {
  for (char c : text) SendByte(static_cast<uint8_t>(c));
}

// The caller's screen cleared and drawn again from the cells: each row up to its last cell that
// is not a blank on black, the bottom right cell left out (writing it scrolls many terminals).
void RepaintCaller(const SavedScreen& saved) {
  ClearScreen();
  std::string out;
  int drawnAttribute = -1;
  for (int row = 1; row <= saved.rows; ++row) {
    int last = kColumns;
    if (row == saved.rows) --last;
    while (last >= 1 && (CellOf(saved, last, row) & 0xFF) == ' ' && (CellOf(saved, last, row) >> 8 & 0xF0) == 0) --last;
    if (last == 0) continue;
    out += "\x1b[" + IntToText(row) + ";1H";
    for (int column = 1; column <= last; ++column) {
      uint16_t cell = CellOf(saved, column, row);
      if (int attribute = cell >> 8; attribute != drawnAttribute) {
        out += AttributeSequence(static_cast<uint8_t>(attribute));
        drawnAttribute = attribute;
      }
      out += static_cast<char>(cell & 0xFF);
    }
    SendText(out);
    out.clear();
  }
  SendText("\x1b[" + IntToText(saved.row) + ";" + IntToText(saved.column) + "H" + AttributeSequence(saved.attribute));
}

}  // namespace

SavedScreen SaveScreen() {
  Screen& screen = platform::screen();
  SavedScreen saved;
  saved.rows = screen.ScreenRows();
  saved.cells.reserve(size_t{saved.rows} * kColumns);
  for (uint8_t row = 1; row <= saved.rows; ++row)
    for (uint8_t column = 1; column <= kColumns; ++column) saved.cells.push_back(screen.ReadCell(column, row));
  saved.column = screen.WhereX();
  saved.row = screen.WhereY();
  saved.attribute = screen.TextAttr();
  return saved;
}

void RestoreScreen(const SavedScreen& saved, std::string_view notice) {
  Screen& screen = platform::screen();
  // A mode change meanwhile (other rows) leaves nothing to put back.
  if ((!doorSession.localMode && !doorSession.ansi) || saved.rows != screen.ScreenRows()) {
    ClearScreen();
    if (!notice.empty()) WriteLine(ShortText(notice));
    return;
  }
  if (!doorSession.localMode) RepaintCaller(saved);
  for (uint8_t row = 1; row <= saved.rows; ++row)
    for (uint8_t column = 1; column <= kColumns; ++column) screen.WriteCell(column, row, CellOf(saved, column, row));
  screen.GotoXY(saved.column, saved.row);
  screen.SetTextAttr(saved.attribute);
}

}  // namespace qv
