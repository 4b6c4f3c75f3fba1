// The [board] section of the configuration read into its record (platform/foreign_drop.h).
#pragma once
#include <string>
#include <string_view>

#include "platform/foreign_drop.h"

namespace qv::host {

// One setting of [board]; false with a message in error for an unknown name or a bad value.
bool SetBoardSetting(BoardConfig& board, std::string_view name, std::string_view value, std::string& error);

}  // namespace qv::host
