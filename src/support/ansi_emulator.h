// The local ANSI emulator: renders the byte stream the door sends to the caller on the local PC
// screen (colours, cursor moves, clears), keeping its parser state between calls so a sequence
// may arrive split over several writes. Also the local beep and the local cursor shape.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "support/short_text.h"

namespace qv {

struct AnsiEmulatorState {
  uint8_t emuState = 0;                  // 0 text, 1 after ESC, 2 after ESC [, 3 after ";", 4 inside a number
  uint8_t paramIndex = 1;                // parameter being collected, 1 to 5
  std::array<ShortText, 5> paramText{};  // digits of each parameter, at most 5
  std::array<int16_t, 5> param{};
  std::array<bool, 5> paramDefaulted{};
  ShortText rawQueue;  // first 10 bytes of the sequence, shown as text when broken off
  bool reverseOn = false;
  bool boldOn = false;
  bool blinkOn = false;
  uint8_t savedCol = 1;
  uint8_t savedRow = 1;
  uint16_t screenCols = 80;  // the size the clears work to, whatever the screen has
  uint16_t screenRows = 25;
  char cursorShape = 'U';  // last shape set other than hidden
};

// The one emulator of the process.
extern AnsiEmulatorState ansiEmulator;

// Start-up of the unit: every field to its initial value, then ResetParser.
void StartAnsiEmulator();

void EmulateChar(uint8_t ch);
void EmulateText(std::string_view text);
void ResetParser();
// Two tones: 400 Hz for 150 ms, 300 Hz for 100 ms.
void LocalBeep();
void ClearLocalScreen();
// "B" block, "U" underline, "H" half, "N" none (any case); other letters do nothing.
void SetCursorShape(char letter);
void HideCursor();
void RestoreCursorShape();

}  // namespace qv
