// BIOS keyboard service (interrupt 16h).
#pragma once
#include <cstdint>

namespace qv {

// One keystroke as the BIOS standard read gives it: a character, or character 0 and a scan code.
struct BiosKey {
  uint8_t character;
  uint8_t scanCode;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // AH = 01h: a keystroke is waiting. Does not wait.
  virtual bool KeyWaiting() = 0;
  // AH = 00h: takes the next keystroke, waiting (through the idle call) until one comes.
  // Ctrl-Break reads as character 3.
  virtual BiosKey ReadKey() = 0;
  // The Ctrl-Break flag: true once after the sysop pressed Ctrl-Break; reading clears it.
  virtual bool TakeBreak() = 0;
};

}  // namespace qv
