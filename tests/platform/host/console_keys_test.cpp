/*
 * Checks the two lookups that turn terminal input into BIOS keystrokes: KeyForName takes a curses
 * key name, KeyForCharacter a typed character and whether Alt came with it. Each test walks a
 * table and compares the character, scan code and shift flags returned, or expects an empty result
 * where the PC has no such keystroke. The cases share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "platform/host/console/console_keys.h"

namespace qv::host {
namespace {

struct NameCase {
  const char* name;
  // Where scan is -1 the loop compares neither character nor flags, so the zeros in those rows say
  // nothing.
  int character, scan, flags;  // scan -1: no keystroke
};

TEST(ConsoleKeys, DecodedKeysBecomeBiosKeystrokes) {
  for (NameCase c : {
           // The first entry names its type because the element type of the braced list is deduced
           // from it; the bare braces that follow cannot supply one. The function key names run in
           // blocks of twelve, one block for each shift state: KEY_F(40) is 36 + 4, the fourth key
           // of the Ctrl-Shift block, and gets Ctrl-F4's scan code, 94 + 3 = 97.
           NameCase{"KEY_F(1)", 0, 59, 0},
           {"KEY_F(10)", 0, 68, 0},
           {"KEY_F(11)", 0, 133, 0},
           {"KEY_F(12)", 0, 134, 0},
           {"KEY_F(13)", 0, 84, kShiftLeft},               // Shift-F1
           {"KEY_F(24)", 0, 136, kShiftLeft},              // Shift-F12
           {"KEY_F(25)", 0, 94, kShiftCtrl},               // Ctrl-F1
           {"KEY_F(36)", 0, 138, kShiftCtrl},              // Ctrl-F12
           {"KEY_F(40)", 0, 97, kShiftCtrl | kShiftLeft},  // Ctrl-Shift-F4: as Ctrl-F4
           {"KEY_F(49)", 0, 104, kShiftAlt},               // Alt-F1
           {"KEY_F(60)", 0, 140, kShiftAlt},               // Alt-F12
           {"KEY_F(64)", 0, -1, 0},
           {"KEY_UP", 0, 72, 0},
           {"KEY_DOWN", 0, 80, 0},
           {"KEY_SR", 0, 72, kShiftLeft},  // Shift-Up
           {"KEY_SF", 0, 80, kShiftLeft},
           {"KEY_SLEFT", 0, 75, kShiftLeft},
           {"KEY_SRIGHT", 0, 77, kShiftLeft},
           {"KEY_SPREVIOUS", 0, 73, kShiftLeft},
           {"KEY_SNEXT", 0, 81, kShiftLeft},
           {"KEY_SIC", 0, 82, kShiftLeft},
           {"KEY_SDC", 0, 83, kShiftLeft},
           {"KEY_HOME", 0, 71, 0},
           {"KEY_END", 0, 79, 0},
           {"KEY_PPAGE", 0, 73, 0},
           {"KEY_NPAGE", 0, 81, 0},
           {"KEY_IC", 0, 82, 0},
           {"KEY_DC", 0, 83, 0},
           {"kPRV5", 0, 132, kShiftCtrl},  // Ctrl-PgUp
           {"kNXT5", 0, 118, kShiftCtrl},
           {"kLFT5", 0, 115, kShiftCtrl},
           {"kHOM5", 0, 119, kShiftCtrl},
           {"kUP2", 0, 72, kShiftLeft},
           {"kUP5", 0, -1, 0},  // Ctrl-Up, Alt-Down: not in the standard read
           {"kDN3", 0, -1, 0},
           {"KEY_BTAB", 0, 15, kShiftLeft},
           {"KEY_C3", 0, 81, 0},
           {"KEY_BACKSPACE", 8, 14, 0},
           {"KEY_ENTER", 13, 28, 0},
           {"KEY_MOUSE", 0, -1, 0},
       }) {
    auto key = KeyForName(c.name);
    if (c.scan < 0) {
      EXPECT_FALSE(key.has_value()) << c.name;
      continue;
    }
    // An assertion, not an expectation: it leaves the test before the lines below read an empty
    // optional.
    ASSERT_TRUE(key.has_value()) << c.name;
    EXPECT_EQ(key->key.character, c.character) << c.name;
    EXPECT_EQ(key->key.scanCode, c.scan) << c.name;
    EXPECT_EQ(key->shiftFlags, c.flags) << c.name;
  }
}

struct CharacterCase {
  char32_t character;
  bool alt;
  // The mark for no keystroke has to be negative, because 0 is a valid scan code here: '~' and é
  // are expected with scan 0. wantCharacter is the code page 437 byte, so it can differ from the
  // character typed, as 127 becomes 8.
  int wantCharacter, scan, flags;  // scan -1: no keystroke
};

TEST(ConsoleKeys, TypedCharactersAndTheirAltForms) {
  for (CharacterCase c : {
           CharacterCase{'q', true, 0, 16, kShiftAlt},  // Alt-Q
           {'Q', true, 0, 16, kShiftAlt | kShiftLeft},
           {'m', true, 0, 50, kShiftAlt},
           {'9', true, 0, 128, kShiftAlt},
           {'0', true, 0, 129, kShiftAlt},
           {'-', true, 0, 130, kShiftAlt},
           {'=', true, 0, 131, kShiftAlt},
           {127, true, 0, 14, kShiftAlt},  // Alt-Backspace
           {'[', true, 0, -1, 0},          // no Alt form: the Esc and the key as they came
           {'a', false, 'a', 30, 0},
           {'Z', false, 'Z', 44, kShiftLeft},
           {'7', false, '7', 8, 0},
           {13, false, 13, 28, 0},
           {127, false, 8, 14, 0},
           {9, false, 9, 15, 0},
           {27, false, 27, 1, 0},
           {1, false, 1, 30, kShiftCtrl},  // Ctrl-A
           {'~', false, '~', 0, 0},
           {U'\u00e9', false, 0x82, 0, 0},  // é is 82h in code page 437
           {U'\u2591', false, 0xB0, 0, 0},
           {U'\u20ac', false, 0, -1, 0},  // the euro: no such character
       }) {
    auto key = KeyForCharacter(c.character, c.alt);
    if (c.scan < 0) {
      // The cast prints the code point as a number, which also identifies control characters in a
      // failure message.
      EXPECT_FALSE(key.has_value()) << int(c.character);
      continue;
    }
    ASSERT_TRUE(key.has_value()) << int(c.character);
    EXPECT_EQ(key->key.character, c.wantCharacter) << int(c.character);
    EXPECT_EQ(key->key.scanCode, c.scan) << int(c.character);
    EXPECT_EQ(key->shiftFlags, c.flags) << int(c.character);
  }
}

}  // namespace
}  // namespace qv::host
