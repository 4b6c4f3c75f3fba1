// The terminal's keys as BIOS keystrokes: a key that ncursesw decoded, by its key name, or a
// typed character, with the shift state the BIOS keeps beside it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace qv::host {

struct ConsoleKey {
  BiosKey key;
  uint8_t shiftFlags = 0;
};

// The keystroke of a key that ncursesw decoded, by its key name ("KEY_F(1)", "KEY_SR", "kLFT5");
// none for keys the BIOS standard read does not deliver (Alt or Ctrl with most cursor keys).
std::optional<ConsoleKey> KeyForName(std::string_view name);
// The keystroke of a typed character (Unicode); alt when it came after an Esc prefix. None when
// code page 437 has no such character, or for an Alt form the keyboard does not have.
std::optional<ConsoleKey> KeyForCharacter(char32_t character, bool alt);

}  // namespace qv::host
