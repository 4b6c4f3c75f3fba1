// BIOS keyboard service (interrupt 16h).
#pragma once
#include <cstdint>

namespace qv {

// One keystroke as the BIOS standard read gives it: a character, or character 0 and a scan code.
struct BiosKey {
  uint8_t character;
  uint8_t scanCode;
};

// Bits of the BIOS shift state byte.
constexpr uint8_t kShiftRight = 0x01;
constexpr uint8_t kShiftLeft = 0x02;
constexpr uint8_t kShiftCtrl = 0x04;
constexpr uint8_t kShiftAlt = 0x08;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // AH = 01h: a keystroke is waiting. Does not wait.
  virtual bool KeyWaiting() = 0;
  // AH = 01h as the BIOS gives it: the keystroke that waits, left in the buffer; false when none.
  virtual bool PeekKey(BiosKey& key) = 0;
  // AH = 00h: takes the next keystroke, waiting (through the idle call) until one comes.
  // Ctrl-Break reads as character 3.
  virtual BiosKey ReadKey() = 0;
  // The Ctrl-Break flag: true once after the sysop pressed Ctrl-Break; reading clears it.
  virtual bool TakeBreak() = 0;
  // The shift state byte at 0040:0017 (kShift*, kCtrl, kAlt) as it was when the keystroke last
  // read was pressed: a terminal reports modifiers with each key only.
  virtual uint8_t ShiftFlags() = 0;
};

}  // namespace qv
