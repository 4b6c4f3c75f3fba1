// Numbers, times and dates in the door's fixed shapes, and the small text routines that go with
// them. Texts are short texts; positions in a text count from 1.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "support/short_text.h"

namespace qv {

// Index 0 is Sunday, the day of week 0 of the platform clock.
extern const char* const kDayNames[7];
// Index 1 to 12; index 0 is empty.
extern const char* const kMonthNames[13];

// The decimal digits, "-" in front when negative, right-aligned in width by blanks (a longer
// number is given whole).
ShortText IntToText(int32_t value, uint8_t width = 0);
// Blanks, an optional sign, then decimal digits or "$" and hexadecimal digits, to the end of
// the text: its low 16 bits. Anything else (or outside the signed 32-bit range) gives 0.
int16_t TextToInt(std::string_view text);
// At least two digits: 7 gives "07".
ShortText TwoDigitText(uint16_t value);
ShortText LeftChars(std::string_view text, uint8_t n);

// The time of day: style "U" (either case) the 12-hour form "9:05:07 a.m.", any other the
// 24-hour form "9:05:07". TimeText reads the platform clock.
ShortText FormatTime(const DosTime& time, char style);
ShortText TimeText(char style);
// The date: "L" "Sunday December 7, 1997", "M" "Sun 1997-12-07", "U" "12/07/97", any other
// "97-12-07". DateText reads the platform clock.
ShortText FormatDate(const DosDate& date, char style);
ShortText DateText(char style);

// Letters a to z made upper case; every other byte unchanged.
ShortText UpperCaseText(std::string_view text);
// Words are runs of non-blanks. The position of the n-th word counted from position from (a
// word may start right at from), 0 when there is none.
int WordStart(std::string_view text, int from, int n);
// Words first to first + count - 1, with the blanks between them unchanged.
ShortText ExtractWords(std::string_view text, int first, int count);

}  // namespace qv
