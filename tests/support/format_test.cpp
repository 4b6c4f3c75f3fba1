/*
 * Checks the text helpers one by one as plain calls with fixed results; they are tested without a
 * fixture and in no needed order. Positions and word numbers count from 1, and a position of 0
 * means not found.
 */
#include "support/format.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Format, IntToText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(5), "5");
  EXPECT_EQ(IntToText(-12), "-12");
  EXPECT_EQ(IntToText(42, 5), "   42");
  EXPECT_EQ(IntToText(-42, 4), " -42");
  EXPECT_EQ(IntToText(123456, 3), "123456");
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

// The number is read in 32 bits and its low 16 bits are kept: 70000 - 65536 = 4464, and 2147483647
// ends in FFFF, which is -1. A text that does not parse, or whose digits pass 2147483647, gives 0.
TEST(Format, TextToInt) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"", 0},
      {" 12", 12},
      {"12 ", 0},
      {"-", 0},
      {"+", 0},
      {"$1f", 31},
      {"$FFFF", -1},
      {"$", 0},
      {"-$10", -16},
      {"abc", 0},
      {"70000", 4464},
      {"-1", -1},
      {"+7", 7},
      {"1 2", 0},
      {"  -32768", -32768},
      {"2147483647", -1},
      {"2147483648", 0},
      {"-2147483648", 0},
      {"99999999999", 0},
      {"$7FFFFFFF", -1},
      {"$100000000", 0},
      {"12a", 0},
      {" ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Format, TwoDigitTextAndLeftChars) {
  EXPECT_EQ(TwoDigitText(7), "07");
  EXPECT_EQ(TwoDigitText(0), "00");
  EXPECT_EQ(TwoDigitText(12), "12");
  EXPECT_EQ(TwoDigitText(123), "123");
  EXPECT_EQ(LeftChars("Wednesday", 3), "Wed");
  EXPECT_EQ(LeftChars("ab", 5), "ab");
  EXPECT_EQ(LeftChars("ab", 0), "");
}

// U in either case is the 12-hour clock. Hour 0 stays 0 there, and the blank in front belongs to
// the afternoon: 9 a.m. has none and 1 p.m. has one.
TEST(Format, TimeText) {
  struct Case {
    DosTime time;
    char style;
    const char* text;
  } cases[] = {
      {{9, 5, 7, 0}, 'U', "9:05:07 a.m."},    {{0, 30, 0, 0}, 'U', "0:30:00 a.m."},
      {{0, 0, 0, 0}, 'u', "0:00:00 a.m."},    {{11, 59, 59, 0}, 'U', "11:59:59 a.m."},
      {{12, 0, 0, 0}, 'U', "12:00:00 p.m."},  {{13, 4, 5, 0}, 'U', " 1:04:05 p.m."},
      {{22, 15, 0, 0}, 'U', "10:15:00 p.m."}, {{9, 5, 7, 0}, 'E', "9:05:07"},
      {{13, 45, 0, 0}, 'E', "13:45:00"},      {{0, 0, 5, 0}, 'x', "0:00:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTime(c.time, c.style), c.text) << c.text;
}

TEST(Format, DateText) {
  DosDate sunday{1997, 12, 7, 0};
  DosDate wednesday{2003, 1, 1, 3};
  EXPECT_EQ(FormatDate(sunday, 'L'), "Sunday December 7, 1997");
  EXPECT_EQ(FormatDate(sunday, 'M'), "Sun 1997-12-07");
  EXPECT_EQ(FormatDate(sunday, 'm'), "Sun 1997-12-07");
  EXPECT_EQ(FormatDate(sunday, 'U'), "12/07/97");
  EXPECT_EQ(FormatDate(sunday, 'E'), "97-12-07");
  EXPECT_EQ(FormatDate(wednesday, 'M'), "Wed 2003-01-01");
  EXPECT_EQ(FormatDate(wednesday, 'U'), "01/01/03");
  EXPECT_EQ(FormatDate(wednesday, 'L'), "Wednesday January 1, 2003");
}

TEST(Format, UpperCaseTextChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseText("abz{AZ`09 \x84\xE1"), "ABZ{AZ`09 \x84\xE1");
  EXPECT_EQ(UpperCaseText(std::string(300, 'a')), std::string(255, 'A'));
}

// The second argument is where the search starts and the third which word is wanted from there:
// from 2, the rest b of ab is word 1 and cd is word 2.
TEST(Format, WordStart) {
  EXPECT_EQ(WordStart("ab cd", 1, 2), 4);
  EXPECT_EQ(WordStart("ab cd", 1, 3), 0);
  EXPECT_EQ(WordStart("ab cd", 1, 1), 1);
  EXPECT_EQ(WordStart("ab cd", 2, 1), 2) << "a word may start right at from";
  EXPECT_EQ(WordStart("ab cd", 2, 2), 4);
  EXPECT_EQ(WordStart("  ab", 1, 1), 3);
  EXPECT_EQ(WordStart("", 1, 1), 0);
  EXPECT_EQ(WordStart("ab", 1, 0), 0);
  EXPECT_EQ(WordStart("ab", 3, 1), 0);
  EXPECT_EQ(WordStart("a\tb", 1, 2), 0) << "only the blank separates words";
}

// The arguments are the first word and how many: blanks between the words stay as they are, those
// after the last one go, and a count past the end takes what is there.
TEST(Format, ExtractWords) {
  const char* text = "  alpha  beta gamma";
  EXPECT_EQ(ExtractWords(text, 2, 2), "beta gamma");
  EXPECT_EQ(ExtractWords(text, 1, 1), "alpha");
  EXPECT_EQ(ExtractWords(text, 1, 2), "alpha  beta");
  EXPECT_EQ(ExtractWords(text, 2, 9), "beta gamma");
  EXPECT_EQ(ExtractWords("one two  ", 2, 5), "two");
  EXPECT_EQ(ExtractWords(text, 4, 1), "");
  EXPECT_EQ(ExtractWords("", 1, 1), "");
}

}  // namespace
}  // namespace qv
