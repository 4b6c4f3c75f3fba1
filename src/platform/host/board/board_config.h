// The [board] section of the configuration: what a foreign drop file does not tell about the
// board (its name, the sysop, the text directory of the host's screens, the colour sequences)
// and the port driver for its caller. A value left unset takes the drop file's, else a default.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::host {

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

// One setting of [board]; false with a message in error for an unknown name or a bad value.
bool SetBoardSetting(BoardConfig& board, std::string_view name, std::string_view value, std::string& error);

}  // namespace qv::host
