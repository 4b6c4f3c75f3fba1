/*
 * Turns numbers, times and dates into short texts, parses integers and picks words out of a text.
 * TimeText and DateText only fetch the platform clock and pass it to FormatTime and FormatDate,
 * which work on the values given. ExtractWords finds both ends of its range with WordStart, whose
 * positions count from 1 with 0 for no such word.
 */
#include "support/format.h"

#include <string>

#include "platform/platform.h"

namespace qv {

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                     "July", "August",  "September", "October", "November", "December"};

namespace {
constexpr char kBlank = ' ';

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpperLetter(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

ShortText IntToText(int32_t value, uint8_t width) {
  ShortText digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), kBlank);
  return digits;
}

// Only the low 16 bits survive, read as signed: "40000" gives -25536 and "$FFFF" gives -1. A 0 may
// therefore be a real value or a rejected text.
int16_t TextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == kBlank) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;  // empty, or a sign or "$" without digits
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return 0;
    value = value * base + digit;
    // Lets 2147483648 through because it is valid after a minus sign; the range check below
    // rejects it without one. Stopping here also keeps a long run of digits from overflowing
    // value.
    if (value > 0x80000000ll) return 0;  // past the signed 32-bit range either way
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

ShortText TwoDigitText(uint16_t value) { return value < 10 ? "0" + std::to_string(value) : std::to_string(value); }

ShortText LeftChars(std::string_view text, uint8_t n) { return ShortText(text.substr(0, n)); }

ShortText FormatTime(const DosTime& time, char style) {
  ShortText minuteSecond = ":" + TwoDigitText(time.minute) + ":" + TwoDigitText(time.second);
  if (UpperLetter(style) != 'U') return std::to_string(time.hour) + minuteSecond;
  if (time.hour < 12) return std::to_string(time.hour) + minuteSecond + " a.m.";
  if (time.hour == 12) return "12" + minuteSecond + " p.m.";
  int hour = time.hour - 12;
  // Only afternoon hours below 10 get a leading blank: hour 13 starts with " 1", while hour 9
  // starts with "9".
  return (hour < 10 ? " " : "") + std::to_string(hour) + minuteSecond + " p.m.";
}

ShortText TimeText(char style) { return FormatTime(platform::dos().GetTime(), style); }

ShortText FormatDate(const DosDate& date, char style) {
  const char* day = kDayNames[date.dayOfWeek % 7];
  const char* month = date.month >= 1 && date.month <= 12 ? kMonthNames[date.month] : "";
  ShortText year = std::to_string(date.year);
  // Drops the first two digits, so 1997 gives "97"; a year of one or two digits gives an empty
  // text.
  ShortText shortYear = year.size() > 2 ? year.substr(2) : "";
  switch (UpperLetter(style)) {
    case 'L': return ShortText(day) + " " + month + " " + std::to_string(date.day) + ", " + year;
    case 'M': return LeftChars(day, 3) + " " + year + "-" + TwoDigitText(date.month) + "-" + TwoDigitText(date.day);
    case 'U': return TwoDigitText(date.month) + "/" + TwoDigitText(date.day) + "/" + shortYear;
    default: return shortYear + "-" + TwoDigitText(date.month) + "-" + TwoDigitText(date.day);
  }
}

ShortText DateText(char style) { return FormatDate(platform::dos().GetDate(), style); }

ShortText UpperCaseText(std::string_view text) {
  ShortText upper = MakeShort(text);
  for (char& c : upper) c = UpperLetter(c);
  return upper;
}

int WordStart(std::string_view text, int from, int n) {
  int length = static_cast<int>(text.size());
  if (text.empty() || n < 1 || from > length) return 0;
  // A start below 1 is moved to the first character. In "ab  cd" from 1, word 2 is at 5; from 2,
  // the "b" already counts as word 1.
  if (from < 1) from = 1;
  int count = 0;
  bool blankBefore = true;  // the scan starts as if a blank preceded from
  for (int pos = from; pos <= length; ++pos) {
    bool blank = text[pos - 1] == kBlank;
    if (!blank && blankBefore && ++count == n) return pos;
    blankBefore = blank;
  }
  return 0;
}

ShortText ExtractWords(std::string_view text, int first, int count) {
  if (text.empty()) return "";
  int start = WordStart(text, 1, first);
  if (start == 0) return "";
  // Counting restarts at the first wanted word, which is word 1 again, so the word after the range
  // is number count + 1. For word 2 alone of "one two  three", start is 5 and stop 10; trimming
  // the blanks at 9 and 8 leaves "two".
  int stop = WordStart(text, start, count + 1);
  if (stop == 0) stop = static_cast<int>(text.size()) + 1;
  int last = stop - 1;
  while (last > start && text[last - 1] == kBlank) --last;
  return MakeShort(text.substr(start - 1, last - start + 1));
}

}  // namespace qv
