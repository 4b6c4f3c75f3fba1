#include "platform/machine/cp437.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Cp437, GlyphsOfControlCodesGraphicsAndLetters) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  // The first entry names its type so that the list's element type can be deduced.
  for (Case c : {Case{0, U' '},
                 {1, U'☺'},
                 {7, U'•'},
                 {13, U'♪'},
                 {27, U'←'},
                 {'A', U'A'},
                 {127, U'⌂'},
                 {0x81, U'ü'},
                 {0x9E, U'₧'},
                 {0xB0, U'░'},
                 {0xC4, U'─'},
                 {0xC9, U'╔'},
                 {0xDB, U'█'},
                 {0xE1, U'ß'},
                 {0xFE, U'■'},
                 {0xFF, U'\u00A0'}}) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int{c.byte};
  }
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  // Starts at 1 because bytes 0 and 32 both show as a space, which can map back only to 32.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte);
  }
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(UnicodeToCp437(U'\n'), '\n');  // ASCII control codes are themselves
}

TEST(Cp437, Utf8TextAsItsBytes) {
  struct Case {
    std::string_view utf8;
    std::string_view cp437;
  };
  for (Case c : {Case{"plain ASCII", "plain ASCII"},
                 {"\u2554\u2550\u2557 caf\u00E9 \u2588", "\xC9\xCD\xBB caf\x82 \xDB"},
                 {"euro \u20AC, emoji \U0001F600", "euro ?, emoji ?"},  // no glyph
                 {"cut \xE2\x94", "cut ??"},                            // a sequence cut short
                 {"stray \x80 byte", "stray ? byte"}}) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Cp437, Utf8OfOneTwoAndThreeByteGlyphs) {
  std::string out;
  AppendCp437Utf8(out, 'a');
  AppendCp437Utf8(out, 0x82);
  AppendCp437Utf8(out, 0xC4);
  EXPECT_EQ(out, "a\u00e9\u2500");
  EXPECT_EQ(Cp437ToUtf8("a\x82\xC4"), out);
}

}  // namespace
}  // namespace qv
