#include "platform/host/console/console_keys.h"

#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

// Scan codes of the letters a to z and the digits 0 to 9 on the PC keyboard.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr uint8_t kDigitScan[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::optional<ConsoleKey> Extended(uint8_t scan, uint8_t shiftFlags = 0) {
  return ConsoleKey{BiosKey{0, scan}, shiftFlags};
}

// The keys of the cursor block: ncurses' base name, its standard shifted name, and the scan
// codes plain and with Ctrl (0 where the BIOS standard read has no such key). The names are held
// in the table, not pointed to: a table of pointers would be relocated at every start, in pages
// of its own for each door.
struct BlockKey {
  char name[10];
  char extendedName[5];  // the stem of kUP5 and the like
  char shiftedName[14];
  uint8_t scan, ctrlScan;
};
constexpr BlockKey kBlockKeys[] = {
    {"KEY_UP", "kUP", "KEY_SR", 72, 0},
    {"KEY_DOWN", "kDN", "KEY_SF", 80, 0},
    {"KEY_LEFT", "kLFT", "KEY_SLEFT", 75, 115},
    {"KEY_RIGHT", "kRIT", "KEY_SRIGHT", 77, 116},
    {"KEY_HOME", "kHOM", "KEY_SHOME", 71, 119},
    {"KEY_END", "kEND", "KEY_SEND", 79, 117},
    {"KEY_PPAGE", "kPRV", "KEY_SPREVIOUS", 73, 132},
    {"KEY_NPAGE", "kNXT", "KEY_SNEXT", 81, 118},
    {"KEY_IC", "kIC", "KEY_SIC", 82, 0},
    {"KEY_DC", "kDC", "KEY_SDC", 83, 0},
};

// Modifiers of xterm's extended key names: 2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl,
// 7 Alt-Ctrl, 8 all three.
uint8_t ModifierFlags(int digit) {
  int bits = digit - 1;
  return static_cast<uint8_t>((bits & 1 ? kShiftLeft : 0) | (bits & 2 ? kShiftAlt : 0) | (bits & 4 ? kShiftCtrl : 0));
}

std::optional<ConsoleKey> BlockKeyFor(const BlockKey& block, uint8_t flags) {
  if (flags & kShiftAlt) return std::nullopt;  // Alt with the cursor block: enhanced keyboard only
  if (flags & kShiftCtrl) return block.ctrlScan ? Extended(block.ctrlScan, flags) : std::nullopt;
  return Extended(block.scan, flags);
}

// F1 to F63 as xterm numbers them: twelve keys plain, with Shift, Ctrl, Ctrl-Shift, Alt and
// Alt-Shift.
std::optional<ConsoleKey> FunctionKey(int number) {
  if (number < 1 || number > 63) return std::nullopt;
  int key = (number - 1) % 12, group = (number - 1) / 12;
  static constexpr uint8_t kFlags[6] = {
      0, kShiftLeft, kShiftCtrl, kShiftCtrl | kShiftLeft, kShiftAlt, kShiftAlt | kShiftLeft};
  static constexpr uint8_t kF1[4] = {59, 84, 94, 104};      // F1 plain, Shift, Ctrl, Alt
  static constexpr uint8_t kF11[4] = {133, 135, 137, 139};  // F11 likewise
  static constexpr int kColumn[6] = {0, 1, 2, 2, 3, 3};
  int column = kColumn[group];
  uint8_t scan = key < 10 ? static_cast<uint8_t>(kF1[column] + key) : static_cast<uint8_t>(kF11[column] + key - 10);
  return Extended(scan, kFlags[group]);
}
}  // namespace

std::optional<ConsoleKey> KeyForName(std::string_view name) {
  if (name.starts_with("KEY_F(") && name.ends_with(")")) {
    int number = 0;
    for (char c : name.substr(6, name.size() - 7)) {
      if (c < '0' || c > '9' || number > 99) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    return FunctionKey(number);
  }
  for (const BlockKey& block : kBlockKeys) {
    if (name == block.name) return BlockKeyFor(block, 0);
    if (name == block.shiftedName) return BlockKeyFor(block, kShiftLeft);
    std::string_view stem = block.extendedName;
    if (name.size() == stem.size() + 1 && name.starts_with(stem) && name.back() >= '2' && name.back() <= '8') {
      return BlockKeyFor(block, ModifierFlags(name.back() - '0'));
    }
  }
  // The keypad with Num Lock off, and the odd ones.
  if (name == "KEY_A1") return Extended(71);
  if (name == "KEY_A3") return Extended(73);
  if (name == "KEY_B2") return Extended(76);
  if (name == "KEY_C1") return Extended(79);
  if (name == "KEY_C3") return Extended(81);
  if (name == "KEY_BTAB") return Extended(15, kShiftLeft);
  if (name == "KEY_ENTER") return ConsoleKey{BiosKey{13, 28}};
  if (name == "KEY_BACKSPACE") return ConsoleKey{BiosKey{8, 14}};
  return std::nullopt;
}

std::optional<ConsoleKey> KeyForCharacter(char32_t c, bool alt) {
  bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
  if (alt) {
    if (lower || upper) return Extended(kLetterScan[(c | 0x20) - 'a'], upper ? kShiftAlt | kShiftLeft : kShiftAlt);
    if (c >= '1' && c <= '9') return Extended(static_cast<uint8_t>(120 + c - '1'), kShiftAlt);
    if (c == '0') return Extended(129, kShiftAlt);
    if (c == '-') return Extended(130, kShiftAlt);
    if (c == '=') return Extended(131, kShiftAlt);
    if (c == 8 || c == 127) return Extended(14, kShiftAlt);
    return std::nullopt;
  }
  switch (c) {
    case 0: return Extended(3, kShiftCtrl);  // Ctrl-2
    case 8:
    case 127: return ConsoleKey{BiosKey{8, 14}};
    case 9: return ConsoleKey{BiosKey{9, 15}};
    case 10:
    case 13: return ConsoleKey{BiosKey{13, 28}};
    case 27: return ConsoleKey{BiosKey{27, 1}};
    case ' ': return ConsoleKey{BiosKey{' ', 57}};
    default: break;
  }
  if (c >= 1 && c <= 26) return ConsoleKey{BiosKey{static_cast<uint8_t>(c), kLetterScan[c - 1]}, kShiftCtrl};
  if (lower || upper)
    return ConsoleKey{BiosKey{static_cast<uint8_t>(c), kLetterScan[(c | 0x20) - 'a']}, upper ? kShiftLeft : uint8_t{0}};
  if (c >= '0' && c <= '9') return ConsoleKey{BiosKey{static_cast<uint8_t>(c), kDigitScan[c - '0']}};
  if (c < 0x80) return ConsoleKey{BiosKey{static_cast<uint8_t>(c), 0}};
  int byte = UnicodeToCp437(c);
  if (byte < 0) return std::nullopt;
  return ConsoleKey{BiosKey{static_cast<uint8_t>(byte), 0}};  // as typed with Alt and the keypad
}

}  // namespace qv::host
