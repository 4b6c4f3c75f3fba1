// The sysop console's chat: sysop and caller type to each other on both screens, each in the
// host's chat colour, until the sysop presses Esc; the door's screen comes back after it and the
// minutes the chat took are given back to the caller.
#pragma once

namespace qv {

void RunChat();

}  // namespace qv
