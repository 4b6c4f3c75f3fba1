// What the host knows about another host's drop file before the door makes its records from it:
// the file's kind (from the program's options or the file's name) and the configuration's
// [board] section, which says what such a file does not tell about the board.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

enum class DropFormat { kDoor32, kDoorSys, kDorInfo };

// The [board] section: the board's name, the sysop, the text directory of the host's screens,
// the colour sequences and the port driver for the drop file's caller. A value left unset takes
// the drop file's, else a default.
struct BoardConfig {
  std::optional<std::string> name;           // name
  std::optional<std::string> sysop;          // sysop
  std::optional<std::string> textDirectory;  // text_directory: a DOS name ending in "\"
  // colour1 .. colour6: the PC attribute (0 to 255) each colour sequence sets.
  std::array<std::optional<uint8_t>, 6> colours;
  bool fossil = false;  // port_driver = fossil: the caller's port through the FOSSIL driver
  // encoding = cp437, utf8 or auto for the drop file's line; empty: the line's own default (auto
  // on a DOOR32.SYS descriptor, else cp437).
  std::string encoding;
};

}  // namespace qv
