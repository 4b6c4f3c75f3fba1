// The door's screen kept while a tool of the sysop console (chat, a typed file) draws over it,
// and put back on both screens after: the local screen holds what the caller sees, so its cells
// are what the caller's terminal gets repainted from.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

struct SavedScreen {
  uint8_t rows = 0;
  std::vector<uint16_t> cells;  // row by row, 80 a row: character low, attribute high
  uint8_t column = 1, row = 1;  // the cursor, from 1
  uint8_t attribute = 0x07;
};

SavedScreen SaveScreen();
// The saved screen back on the local screen; an ANSI caller gets it repainted cell for cell in its
// colours, a caller without ANSI a cleared screen (and the local screen with it) and notice.
void RestoreScreen(const SavedScreen& saved, std::string_view notice);

}  // namespace qv
