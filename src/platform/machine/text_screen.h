// The PC's text screen: video memory of 80 columns by 25, 43 or 50 rows, each cell a code page
// 437 byte and an attribute, with the cursor, the text window, the current attribute, the BIOS
// teletype rules, the cursor shape and the speaker.
#pragma once
#include <array>
#include <cstdint>

#include "platform/screen.h"

namespace qv {

class Machine;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class TextScreen : public Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kMaxRows = 50;

  explicit TextScreen(Machine& machine);

  void WriteChar(uint8_t ch) override;
  uint8_t WhereX() override;
  uint8_t WhereY() override;
  void GotoXY(uint8_t column, uint8_t row) override;
  void ClrScr() override;
  void ClrEol() override;
  uint16_t ReadCell(uint8_t column, uint8_t row) override;
  void WriteCell(uint8_t column, uint8_t row, uint16_t cell) override;
  uint8_t TextAttr() override { return attribute_; }
  void SetTextAttr(uint8_t attribute) override { attribute_ = attribute; }
  // Modes 2 and 3 (80-column text) and 7 (monochrome); other modes are not taken.
  uint8_t VideoMode() override { return mode_; }
  void SetVideoMode(uint8_t mode) override;
  uint8_t ScreenRows() override { return static_cast<uint8_t>(rows_); }
  void SetCursorShape(uint8_t start, uint8_t end) override;
  void SetDirectVideo(bool direct) override { directVideo_ = direct; }
  void Sound(uint16_t hertz) override;
  void NoSound() override;
  // Waits through the machine's idle calls, so lines and the console go on meanwhile.
  void Delay(uint16_t milliseconds) override;

  // 25, 43 or 50 rows (the 8x8 font of the EGA and VGA); like a mode set, clears the screen.
  void SetRows(int rows);
  // The text window, 1-based screen coordinates; an impossible window is not taken.
  void SetWindow(int left, int top, int right, int bottom);

  // What the console and the snapshot show.
  int Rows() const { return rows_; }
  const Cell& CellAt(int column, int row) const { return cells_[row * kColumns + column]; }  // 0-based
  int CursorColumn() const { return cursorColumn_; }  // 0-based, on the whole screen
  int CursorRow() const { return cursorRow_; }
  uint8_t CursorStart() const { return cursorStart_; }
  uint8_t CursorEnd() const { return cursorEnd_; }
  bool CursorHidden() const { return (cursorStart_ & 0x20) != 0; }
  bool directVideo() const { return directVideo_; }
  bool SpeakerOn() const { return speakerOn_; }
  uint16_t SpeakerHertz() const { return speakerHertz_; }
  // Sounds begun so far (a BEL, or the speaker turned on); the console rings the bell on a change.
  uint64_t Beeps() const { return beeps_; }
  // A watcher's copy of another PC's screen: one cell as that screen has it.
  void LoadCell(int column, int row, Cell cell) {
    At(column, row) = cell;
    ++changes_;
  }
  // Moves on with every visible change, so a viewer redraws only when something changed.
  uint64_t Changes() const { return changes_; }

 private:
  Cell& At(int column, int row) { return cells_[row * kColumns + column]; }
  void Fill(int row, int fromColumn, int toColumn);
  void LineFeed();
  void Reset(uint8_t mode, int rows);

  Machine& machine_;
  std::array<Cell, std::size_t{kColumns} * kMaxRows> cells_{};
  uint8_t mode_ = 3;
  int rows_ = 25;
  int windowLeft_ = 0, windowTop_ = 0, windowRight_ = kColumns - 1, windowBottom_ = 24;
  int cursorColumn_ = 0, cursorRow_ = 0;
  uint8_t attribute_ = 0x07;
  uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  bool directVideo_ = true;
  bool speakerOn_ = false;
  uint16_t speakerHertz_ = 0;
  uint64_t beeps_ = 0;
  uint64_t changes_ = 0;
};

}  // namespace qv
