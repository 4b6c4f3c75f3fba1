// The output engine: every text the door shows goes to the caller's port and, through the
// local ANSI emulator, to the local screen, after its pipe codes, text macros and @X codes are
// turned into ANSI colour sequences (or removed for a caller without ANSI).
#pragma once
#include <cstdint>
#include <string_view>

#include "support/short_text.h"

namespace qv {

// Carrier check, pipe codes, macros, @X codes, then the port and the local screen. May end the
// program with exit code 99 when the carrier is gone.
void WriteText(ShortText text);
// WriteText with CR LF appended (as far as 255 characters allow).
void WriteLine(ShortText text);
void NewLine();
// Hands one byte to the port once it can take it, the caller watched meanwhile
// (WaitForLineRoom); a call that ends drops what a stalled line does not take.
void SendByte(uint8_t byte);
// Foreground attribute (128 added for blinking) and background 0 to 7; nothing without ANSI.
void SetColour(uint8_t foreground, uint8_t background);
// ESC [row;columnH, written with or without ANSI.
void MoveCursor(uint8_t column, uint8_t row);
void SaveCursor();
void RestoreCursor();
// The clear-screen sequence to the port (no code processing), then the local screen cleared.
void ClearScreen();

// Plain text on the local screen only (messages for the sysop): no codes, nothing to the port.
void WriteLocal(std::string_view text);
void WriteLocalLine(std::string_view text);

// "|" and two digits 00 to 59: colour sequences by the pipe-code table.
void ExpandPipeCodes(ShortText& text);
// "@X", a decimal and a hexadecimal digit: a PC attribute as an ANSI sequence.
void ExpandAtCodes(ShortText& text);
// The whole SGR sequence of SetColour's foreground and background.
ShortText ColourSequence(uint8_t foreground, uint8_t background);
// ESC "[" and the SGR parameters of a PC attribute, without the final "m".
ShortText AttributeToSgr(uint8_t attribute);
// The background colour 0 to 7: ";4d" continued, else ESC "[4d".
ShortText BackgroundSgr(uint8_t colour, bool continued);

}  // namespace qv
