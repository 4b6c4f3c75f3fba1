/*
 * Applies PC text output to an array of character cells: characters, window, cursor, clearing and
 * speaker. Window and cursor are held 0-based on the whole screen, while callers count from 1,
 * from the window's corner for the cursor and from the screen's corner for cells. WriteChar hands
 * line ends to LineFeed, which scrolls the window and blanks the freed row through Fill. Those two
 * helpers leave changes_ alone, so their callers must advance it for a viewer to redraw.
 */
#include "platform/machine/text_screen.h"

#include <algorithm>

#include "platform/machine/machine.h"

namespace qv {

TextScreen::TextScreen(Machine& machine) : machine_(machine) {}

// Clears the storage for all 50 rows, not just those in use. The change and beep counts run on,
// since watchers compare them with earlier values.
void TextScreen::Reset(uint8_t mode, int rows) {
  mode_ = mode;
  rows_ = rows;
  cells_.fill(Cell{});
  windowLeft_ = 0;
  windowTop_ = 0;
  windowRight_ = kColumns - 1;
  windowBottom_ = rows - 1;
  cursorColumn_ = 0;
  cursorRow_ = 0;
  attribute_ = 0x07;
  cursorStart_ = 6;
  cursorEnd_ = 7;
  ++changes_;
}

void TextScreen::SetVideoMode(uint8_t mode) {
  if (mode == 2 || mode == 3 || mode == 7) Reset(mode, 25);
}

void TextScreen::SetRows(int rows) {
  if (rows == 25 || rows == 43 || rows == 50) Reset(mode_, rows);
}

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  // One bad edge rejects the whole window: the unchecked At calls rely on window and cursor
  // staying inside the screen.
  if (left < 1 || top < 1 || left > right || top > bottom || right > kColumns || bottom > rows_) return;
  windowLeft_ = left - 1;
  windowTop_ = top - 1;
  windowRight_ = right - 1;
  windowBottom_ = bottom - 1;
  cursorColumn_ = windowLeft_;
  cursorRow_ = windowTop_;
  ++changes_;
}

void TextScreen::Fill(int row, int fromColumn, int toColumn) {
  std::fill_n(&At(fromColumn, row), toColumn - fromColumn + 1, Cell{' ', attribute_});
}

void TextScreen::LineFeed() {
  if (cursorRow_ < windowBottom_) {
    ++cursorRow_;
    return;
  }
  // Scroll the window up one row; the new bottom row takes the current attribute. The rows of a
  // window as wide as the screen are one run of cells, moved at once.
  if (windowLeft_ == 0 && windowRight_ == kColumns - 1) {
    // The destination lies before the source, so the forward copy is correct although they
    // overlap. A full 25-row window moves 24 * 80 = 1920 cells.
    std::copy_n(&At(0, windowTop_ + 1), (windowBottom_ - windowTop_) * kColumns, &At(0, windowTop_));
  } else {
    for (int row = windowTop_; row < windowBottom_; ++row) {
      std::copy_n(&At(windowLeft_, row + 1), windowRight_ - windowLeft_ + 1, &At(windowLeft_, row));
    }
  }
  Fill(windowBottom_, windowLeft_, windowRight_);
}

void TextScreen::WriteChar(uint8_t ch) {
  switch (ch) {
    // A BEL changes no cell, so it returns before changes_ moves.
    case 7: ++beeps_; return;
    case 8:
      if (cursorColumn_ > windowLeft_) --cursorColumn_;
      break;
    case 10: LineFeed(); break;
    case 13: cursorColumn_ = windowLeft_; break;
    default:
      At(cursorColumn_, cursorRow_) = Cell{ch, attribute_};
      // The wrap comes at once, not with the next character: filling the window's bottom right
      // cell scrolls it.
      if (++cursorColumn_ > windowRight_) {
        cursorColumn_ = windowLeft_;
        LineFeed();
      }
  }
  ++changes_;
}

uint8_t TextScreen::WhereX() { return static_cast<uint8_t>(cursorColumn_ - windowLeft_ + 1); }
uint8_t TextScreen::WhereY() { return static_cast<uint8_t>(cursorRow_ - windowTop_ + 1); }

void TextScreen::GotoXY(uint8_t column, uint8_t row) {
  // With windowLeft_ 9, column 5 gives x = 13.
  int x = windowLeft_ + column - 1;
  int y = windowTop_ + row - 1;
  if (column < 1 || row < 1 || x > windowRight_ || y > windowBottom_) return;
  cursorColumn_ = x;
  cursorRow_ = y;
  ++changes_;
}

uint16_t TextScreen::ReadCell(uint8_t column, uint8_t row) {
  if (column < 1 || column > kColumns || row < 1 || row > rows_) return 0;
  const Cell& cell = CellAt(column - 1, row - 1);
  // An 'A' (0x41) in attribute 0x07 reads as 0x0741.
  return static_cast<uint16_t>(cell.attribute << 8 | cell.character);
}

void TextScreen::WriteCell(uint8_t column, uint8_t row, uint16_t cell) {
  if (column < 1 || column > kColumns || row < 1 || row > rows_) return;
  LoadCell(column - 1, row - 1, Cell{static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8)});
}

void TextScreen::ClrScr() {
  for (int row = windowTop_; row <= windowBottom_; ++row) Fill(row, windowLeft_, windowRight_);
  cursorColumn_ = windowLeft_;
  cursorRow_ = windowTop_;
  ++changes_;
}

void TextScreen::ClrEol() {
  Fill(cursorRow_, cursorColumn_, windowRight_);
  ++changes_;
}

void TextScreen::SetCursorShape(uint8_t start, uint8_t end) {
  cursorStart_ = start;
  cursorEnd_ = end;
  ++changes_;
}

void TextScreen::Sound(uint16_t hertz) {
  // A new pitch while the speaker is on is no new beep.
  if (!speakerOn_) ++beeps_;
  speakerOn_ = true;
  speakerHertz_ = hertz;
}

void TextScreen::NoSound() { speakerOn_ = false; }

void TextScreen::Delay(uint16_t milliseconds) { machine_.Delay(uint64_t{milliseconds} * 1000); }

}  // namespace qv
