/*
 * Turns marked-up text into bytes for the caller and characters for the local screen. WriteText
 * and WriteLine both end in Emit, which expands the codes in a fixed order, sends the result
 * through SendByte unless the session is local, and then gives the text to the ANSI emulator. The
 * colour functions build on AttributeToSgr and BackgroundSgr, which leave their sequences open so
 * that they can be joined. Flags in doorSession decide which steps run.
 */
#include "door/output.h"

#include "comm/driver_table.h"
#include "door/macros.h"
#include "door/session.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/format.h"

namespace qv {
namespace {

// Indexed by PC colour, gives the ANSI digit: the two number red and blue the other way round, so
// PC 4 (red) becomes '1'.
constexpr char kAnsiDigit[] = "04261537";
constexpr char kEsc = '\x1b';

char AnsiDigit(uint8_t colour) { return kAnsiDigit[colour % 8]; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The -1 also covers the '\0' that ExpandAtCodes passes when the text ends too early.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What pipe code n (0 to 59) becomes for an ANSI caller; empty for the removed ones.
ShortText PipeCodeSequence(int n) {
  // Code 12 gives ESC[0;1;31m; code 28 is attribute 136, blinking, and gives ESC[5;1;30m.
  if (n <= 15) return AttributeToSgr(static_cast<uint8_t>(n)) + "m";
  if (n >= 20 && n <= 35) return AttributeToSgr(static_cast<uint8_t>(n - 20 + 128)) + "m";
  if (n >= 40 && n <= 47) return BackgroundSgr(static_cast<uint8_t>(n - 40), false) + "m";
  if (n >= 51 && n <= 54) return doorSession.hostConfig.colourSequence(n - 50);
  return {};
}

// The sequence of @X code hl (h 0 to 9, l 0 to 15); empty for the codes without an entry.
ShortText AtCodeSequence(int h, int l) {
  const std::string bright = l >= 8 ? "1" : "0";
  const char d = AnsiDigit(static_cast<uint8_t>(l));
  const char back = AnsiDigit(static_cast<uint8_t>(h));
  // This test must precede the h <= 7 ones, which 0 would also pass. For comparison, @X4E has h 4
  // and l 14 and gives ESC[1;33;41m.
  if (h == 0) return std::string{kEsc} + "[0m" + kEsc + "[" + bright + ";3" + d + "m";
  if (h <= 7 && l == 15) return std::string{kEsc} + "[0;1;4" + back + "m";
  if (h <= 7) return std::string{kEsc} + "[" + bright + ";3" + d + ";4" + back + "m";
  if (h == 8) return std::string{kEsc} + "[" + bright + ";3" + d + "m" + kEsc + "[5m";
  if (l == 0) return std::string{kEsc} + "[00m";
  if (l <= 4) return doorSession.hostConfig.colourSequence(l);
  return {};
}

}  // namespace

// Expects 0 to 15, plus 128 for blinking; background bits are not translated, so callers mask them
// off. The "0;" also resets an earlier background, which is why a background has to come after it.
// 140 gives ESC[5;1;31.
ShortText AttributeToSgr(uint8_t attribute) {
  ShortText s{kEsc, '['};
  if (attribute >= 128) {
    s += "5;";
    attribute = static_cast<uint8_t>(attribute - 128);
  } else {
    s += "0;";
  }
  if (attribute > 7) {
    s += "1;";
    attribute = static_cast<uint8_t>(attribute - 8);
  }
  s += '3';
  s += AnsiDigit(attribute);
  return s;
}

ShortText BackgroundSgr(uint8_t colour, bool continued) {
  return (continued ? ShortText(";4") : ShortText{kEsc, '[', '4'}) + AnsiDigit(colour);
}

// One pass from left to right that never rescans what it inserted. A "|" that starts no code is
// copied alone, so "||12" keeps the first bar and translates "|12".
void ExpandPipeCodes(ShortText& text) {
  ShortText out;
  std::size_t from = 0;
  for (std::size_t p = text.find('|'); p != ShortText::npos; p = text.find('|', from)) {
    const char x = p + 1 < text.size() ? text[p + 1] : '\0';
    const char y = p + 2 < text.size() ? text[p + 2] : '\0';
    out.append(text, from, p - from);
    if (x >= '0' && x <= '5' && IsDigit(y)) {
      if (doorSession.ansi) out += PipeCodeSequence((x - '0') * 10 + (y - '0'));
      from = p + 3;
    } else {
      out += '|';
      from = p + 1;
    }
  }
  out.append(text, from);
  text = std::move(CutShort(out));
}

void ExpandAtCodes(ShortText& text) {
  ShortText out;
  std::size_t from = 0;
  for (std::size_t p = text.find('@'); p != ShortText::npos; p = text.find('@', from)) {
    const char c1 = p + 1 < text.size() ? text[p + 1] : '\0';
    const char c2 = p + 2 < text.size() ? text[p + 2] : '\0';
    const char c3 = p + 3 < text.size() ? text[p + 3] : '\0';
    out.append(text, from, p - from);
    // The first digit must be decimal, so "@XA0" stays as text.
    if ((c1 == 'X' || c1 == 'x') && IsDigit(c2) && HexValue(c3) >= 0) {
      if (doorSession.ansi) out += AtCodeSequence(c2 - '0', HexValue(c3));
      from = p + 4;
    } else {
      out += '@';
      from = p + 1;
    }
  }
  out.append(text, from);
  text = std::move(CutShort(out));
}

namespace {

void Emit(ShortText text, bool addLineEnd) {
  CutShort(text);  // a short text: a longer argument keeps its first 255 characters
  CheckCarrier();
  // The order matters: pipe codes go first, so those inside a macro's value stay as they are,
  // while @X codes in a value are still translated by the last step.
  if (doorSession.expandPipeCodes && text.find('|') != ShortText::npos) ExpandPipeCodes(text);
  if (doorSession.expandMacros && text.find('@') != ShortText::npos) ExpandMacros(text);
  if (doorSession.expandAtCodes && text.find('@') != ShortText::npos) ExpandAtCodes(text);
  if (addLineEnd) {
    // A text of 254 characters keeps only the CR, and one of 255 gets neither.
    text += "\r\n";
    CutShort(text);
  }
  if (!doorSession.localMode)
    for (char c : text) SendByte(static_cast<uint8_t>(c));
  // Removed only after the port loop, so quiet mode silences the bell locally while the caller
  // still receives it.
  if (doorSession.quietMode) std::erase(text, '\a');
  EmulateText(text);
}

}  // namespace

void WriteLocal(std::string_view text) {
  for (char c : text) platform::screen().WriteChar(static_cast<uint8_t>(c));
}

void WriteLocalLine(std::string_view text) {
  WriteLocal(text);
  WriteLocal("\r\n");
}

void WriteText(ShortText text) { Emit(std::move(text), false); }

void WriteLine(ShortText text) { Emit(std::move(text), true); }

void NewLine() { WriteText("\r\n"); }

// Does not test localMode, so callers must do that first. The byte is dropped when WaitForLineRoom
// answers false.
void SendByte(uint8_t byte) {
  if (WaitForLineRoom()) driverTable.PutByte(doorSession.port, byte);
}

// Foreground 14 on background 1 gives ESC[0;1;33;44m.
ShortText ColourSequence(uint8_t foreground, uint8_t background) {
  return AttributeToSgr(foreground) + BackgroundSgr(background, true) + "m";
}

void SetColour(uint8_t foreground, uint8_t background) {
  if (doorSession.ansi) WriteText(ColourSequence(foreground, background));
}

void MoveCursor(uint8_t column, uint8_t row) {
  // ANSI wants the row first, the reverse of the parameters: column 10, row 5 gives ESC[5;10H.
  WriteText(ShortText{kEsc, '['} + IntToText(row) + ";" + IntToText(column) + "H");
}

void SaveCursor() { WriteText(ShortText{kEsc, '[', 's'}); }

void RestoreCursor() { WriteText(ShortText{kEsc, '[', 'u'}); }

// Bypasses Emit, so ExpandMacros can call it in the middle of an Emit without starting another.
// The emulator never sees the sequence, hence the separate local clear.
void ClearScreen() {
  if (!doorSession.localMode)
    for (char c : doorSession.clearScreenSequence) SendByte(static_cast<uint8_t>(c));
  ClearLocalScreen();
}

}  // namespace qv
