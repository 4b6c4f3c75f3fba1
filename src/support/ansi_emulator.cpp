#include "support/ansi_emulator.h"

#include "platform/platform.h"
#include "support/format.h"

namespace qv {

AnsiEmulatorState ansiEmulator;

namespace {
constexpr uint8_t kEsc = 27;
// ANSI colour n to the PC colour.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t SwapHalves(uint8_t attribute) { return static_cast<uint8_t>((attribute << 4) | (attribute >> 4)); }

// Columns and rows below 1 become 1; a position beyond the screen leaves the cursor alone.
void MoveTo(int column, int row) {
  if (column < 1) column = 1;
  if (row < 1) row = 1;
  if (column > 255 || row > 255) return;
  platform::screen().GotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

// Blanks in the current attribute from (column1, row1) to (column2, row2), row by row; a row
// part that reaches the last column is cleared to the end of the line. The cursor stays.
void ClearRegion(int column1, int row1, int column2, int row2) {
  Screen& screen = platform::screen();
  const AnsiEmulatorState& e = ansiEmulator;
  uint8_t column = screen.WhereX(), row = screen.WhereY();
  for (int y = row1; y <= row2; ++y) {
    int from = y == row1 ? column1 : 1;
    int to = y == row2 ? column2 : e.screenCols;
    screen.GotoXY(static_cast<uint8_t>(from), static_cast<uint8_t>(y));
    if (to >= e.screenCols) {
      screen.ClrEol();
    } else {
      for (int x = from; x <= to; ++x) screen.WriteChar(' ');
    }
  }
  screen.GotoXY(column, row);
}

void WriteRaw() {
  for (char c : ansiEmulator.rawQueue) platform::screen().WriteChar(static_cast<uint8_t>(c));
}

void BreakOff() {
  WriteRaw();
  ResetParser();
}

void Colour() {
  AnsiEmulatorState& e = ansiEmulator;
  uint8_t attribute = platform::screen().TextAttr();
  for (int i = 0; i < e.paramIndex; ++i) {
    if (e.reverseOn) attribute = SwapHalves(attribute);
    uint8_t fg = attribute & 0x0F, bg = attribute & 0xF0;
    int p = e.param[i];
    if (p == 0) {
      attribute = 0x07;
      e.reverseOn = e.boldOn = e.blinkOn = false;
    } else if (p == 1 || p == 4) {
      e.boldOn = true;
    } else if (p == 5 || p == 6) {
      e.blinkOn = true;
    } else if (p == 7) {
      e.reverseOn = true;
    } else if (p == 8) {
      attribute = 0;
    } else if (p == 27) {
      e.reverseOn = false;
    } else if (p >= 30 && p <= 37) {
      attribute = static_cast<uint8_t>(bg | kPcColour[p - 30]);
    } else if (p >= 40 && p <= 47) {
      attribute = static_cast<uint8_t>(fg | kPcColour[p - 40] << 4);
    }
    if (e.reverseOn) attribute = SwapHalves(attribute);
    if (e.boldOn) attribute |= 0x08;
    if (e.blinkOn) attribute |= 0x80;
  }
  platform::screen().SetTextAttr(attribute);
}

void DispatchSequence(uint8_t f) {
  AnsiEmulatorState& e = ansiEmulator;
  Screen& screen = platform::screen();
  for (int i = 0; i < 5; ++i) {
    e.paramDefaulted[i] = e.paramText[i].empty();
    e.param[i] = e.paramDefaulted[i] ? int16_t{1} : TextToInt(e.paramText[i]);
  }
  if ((f == 'J' || f == 'K') && e.paramDefaulted[0]) e.param[0] = 2;
  if (f >= 'A' && f <= 'D' && e.param[0] == 0) e.param[0] = 1;
  int p1 = e.param[0], p2 = e.param[1];
  int x = screen.WhereX(), y = screen.WhereY();
  switch (f) {
    case 'A': MoveTo(x, y - p1); break;
    case 'B': MoveTo(x, y + p1); break;
    case 'C': MoveTo(x + p1, y); break;
    case 'D': MoveTo(x - p1, y); break;
    case 'H':
    case 'f': MoveTo(p2, p1); break;
    case 'J':
      if (p1 == 0) ClearRegion(x, y, e.screenCols, e.screenRows);
      if (p1 == 1) ClearRegion(1, 1, x, y);
      if (p1 == 2) ClearLocalScreen();
      break;
    case 'K':
      if (p1 == 0) ClearRegion(x, y, e.screenCols, y);
      if (p1 == 1) ClearRegion(1, y, x, y);
      if (p1 == 2) ClearRegion(1, y, e.screenCols, y);
      break;
    case 'h':
    case 'l': break;
    case 'm': Colour(); break;
    case 's':
      e.savedCol = static_cast<uint8_t>(x);
      e.savedRow = static_cast<uint8_t>(y);
      break;
    case 'u': screen.GotoXY(e.savedCol, e.savedRow); break;
    default:
      for (char c : e.rawQueue) {
        if (c == 12) {
          ClearLocalScreen();
        } else if (c == 7) {
          LocalBeep();
        } else {
          screen.WriteChar(static_cast<uint8_t>(c));
        }
      }
  }
}
}  // namespace

void StartAnsiEmulator() {
  ansiEmulator = AnsiEmulatorState{};
  ResetParser();
}

void ResetParser() {
  AnsiEmulatorState& e = ansiEmulator;
  e.rawQueue.clear();
  e.paramIndex = 1;
  for (ShortText& text : e.paramText) text.clear();
  e.paramDefaulted.fill(false);
  e.emuState = 0;
}

namespace {
// A character of a sequence begun with ESC (the parser state is 1 or more). Not inlined into
// EmulateChar, which runs for every character the door shows: most are plain characters, and
// they need none of this.
[[gnu::noinline]] void EmulateSequenceChar(uint8_t ch) {
  AnsiEmulatorState& e = ansiEmulator;
  if (e.rawQueue.size() < 10) e.rawQueue += static_cast<char>(ch);
  if (e.emuState == 1) {
    if (ch == '[') {
      e.emuState = 2;
    } else {
      BreakOff();
    }
    return;
  }
  if (ch >= '0' && ch <= '9') {
    ShortText& text = e.paramText[e.paramIndex - 1];
    if (text.size() < 5) text += static_cast<char>(ch);
    e.emuState = 4;
  } else if (ch == '=' || ch == '?') {
    // private-mode markers: ignored
  } else if (ch == ';') {
    if (e.emuState == 3 || ++e.paramIndex == 6) {
      BreakOff();
    } else {
      e.emuState = 3;
    }
  } else {
    DispatchSequence(ch);
    ResetParser();
  }
}
}  // namespace

void EmulateChar(uint8_t ch) {
  AnsiEmulatorState& e = ansiEmulator;
  if (e.emuState != 0) {
    EmulateSequenceChar(ch);
    return;
  }
  // The bytes with a meaning here are ESC and below: anything above is written as it is.
  if (ch > kEsc) {
    platform::screen().WriteChar(ch);
    return;
  }
  // Outside a sequence the queue is empty, and only an ESC goes into it.
  Screen& screen = platform::screen();
  if (ch == kEsc) {
    e.rawQueue.assign(1, static_cast<char>(ch));
    e.emuState = 1;
  } else if (ch == 10) {
    // The row a line feed scrolls in takes a black background.
    uint8_t attribute = screen.TextAttr();
    screen.SetTextAttr(attribute & 0x0F);
    screen.WriteChar(10);
    screen.SetTextAttr(attribute);
  } else if (ch == 12) {
    ClearLocalScreen();
  } else if (ch == 7) {
    LocalBeep();
  } else {
    screen.WriteChar(ch);
  }
}

void EmulateText(std::string_view text) {
  for (char c : text) EmulateChar(static_cast<uint8_t>(c));
}

void LocalBeep() {
  Screen& screen = platform::screen();
  screen.Sound(400);
  screen.Delay(150);
  screen.Sound(300);
  screen.Delay(100);
  screen.NoSound();
}

void ClearLocalScreen() { platform::screen().ClrScr(); }

void SetCursorShape(char letter) {
  uint8_t start, end;
  switch (letter) {
    case 'B':
    case 'b':
      start = 0;
      end = 7;
      break;
    case 'U':
    case 'u':
      start = 6;
      end = 7;
      break;
    case 'H':
    case 'h':
      start = 4;
      end = 7;
      break;
    case 'N':
    case 'n':
      start = 0x20;
      end = 0;
      break;
    default: return;
  }
  if (letter != 'N' && letter != 'n') ansiEmulator.cursorShape = letter;
  platform::screen().SetCursorShape(start, end);
}

void HideCursor() { SetCursorShape('N'); }

void RestoreCursorShape() { SetCursorShape(ansiEmulator.cursorShape); }

}  // namespace qv
