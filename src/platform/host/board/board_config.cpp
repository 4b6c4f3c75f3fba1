/*
 * Checks one [board] setting by its name and stores it in the caller's BoardConfig, which changes
 * only when the value is accepted.
 */
#include "platform/host/board/board_config.h"

#include <charconv>

#include "platform/host/lines/line_encoding.h"

namespace qv::host {

bool SetBoardSetting(BoardConfig& board, std::string_view name, std::string_view value, std::string& error) {
  if (name == "name") {
    board.name = std::string(value);
  } else if (name == "sysop") {
    board.sysop = std::string(value);
  } else if (name == "text_directory") {
    std::string directory(value);
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') directory += '\\';
    board.textDirectory = directory;
  } else if (name.size() == 7 && name.starts_with("colour") && name[6] >= '1' && name[6] <= '6') {
    unsigned attribute = 0;
    // from_chars stops at the first character that is no digit, so end must also reach the end of
    // value: 31 passes, while 31x, 256 and an empty value are refused.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), attribute);
    if (ec != std::errc() || end != value.data() + value.size() || attribute > 255) {
      error = std::string(name) + " \"" + std::string(value) + "\" is not a PC colour attribute from 0 to 255";
      return false;
    }
    // The digit less '1' is the index: colour3 goes to colours[2].
    board.colours[name[6] - '1'] = static_cast<uint8_t>(attribute);
  } else if (name == "port_driver") {
    if (value != "uart" && value != "fossil") {
      error = "port_driver \"" + std::string(value) + "\" is not uart or fossil";
      return false;
    }
    board.fossil = value == "fossil";
  } else if (name == "encoding") {
    LineEncoding encoding;
    if (!ParseLineEncoding(value, encoding)) {
      error = "encoding \"" + std::string(value) + "\" is not cp437, utf8 or auto";
      return false;
    }
    board.encoding = std::string(value);
  } else {
    error = "unknown setting \"" + std::string(name) + "\" in [board]";
    return false;
  }
  return true;
}

}  // namespace qv::host
