// The local text screen and speaker (BIOS video services and text video memory).
#pragma once
#include <cstdint>

namespace qv {

class Screen {
 public:
  virtual ~Screen() = default;

  // Writes one character at the cursor with the current attribute, with the BIOS teletype
  // rules: BEL sounds, BS moves left, LF moves down, CR to column 1, wrap at the right edge of
  // the window, scroll at its bottom.
  virtual void WriteChar(uint8_t ch) = 0;
  // Cursor column and row, from 1, relative to the window.
  virtual uint8_t WhereX() = 0;
  virtual uint8_t WhereY() = 0;
  // Moves the cursor; a position outside the window is ignored.
  virtual void GotoXY(uint8_t column, uint8_t row) = 0;
  // Clears the window with the current attribute; cursor to 1,1.
  virtual void ClrScr() = 0;
  // Clears from the cursor to the end of its row with the current attribute.
  virtual void ClrEol() = 0;

  // Video memory: the cell at column and row (from 1, on the whole screen) as its character (low
  // byte) and attribute (high byte). Off the screen a cell reads as 0 and is not written.
  virtual uint16_t ReadCell(uint8_t column, uint8_t row) = 0;
  virtual void WriteCell(uint8_t column, uint8_t row, uint16_t cell) = 0;

  virtual uint8_t TextAttr() = 0;
  virtual void SetTextAttr(uint8_t attribute) = 0;
  // BIOS video mode: 3 colour text 80x25, 7 monochrome. Setting a text mode clears the screen.
  virtual uint8_t VideoMode() = 0;
  virtual void SetVideoMode(uint8_t mode) = 0;
  // Rows on screen: 25, or 43 and 50 in the extended text modes.
  virtual uint8_t ScreenRows() = 0;
  // Interrupt 10h, AH = 01h: cursor start and end scan lines; start bit 5 hides the cursor.
  virtual void SetCursorShape(uint8_t start, uint8_t end) = 0;
  // Writes go to video memory (true) or through the BIOS video services (false).
  virtual void SetDirectVideo(bool direct) = 0;

  virtual void Sound(uint16_t hertz) = 0;
  virtual void NoSound() = 0;
  virtual void Delay(uint16_t milliseconds) = 0;
};

}  // namespace qv
