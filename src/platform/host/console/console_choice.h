// Whether the sysop's local console takes the terminal the door was started in.
#pragma once
#include "platform/host/board/config.h"

namespace qv::host {

// [console] local: terminal, none, or auto: the terminal when stdin and stdout are terminals
// that no line of the configuration uses.
bool WantTerminalConsole(const Config& config);

}  // namespace qv::host
