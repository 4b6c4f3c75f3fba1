// A hang-up signal (SIGHUP) on the line's terminal: carrier loss on every line from then on.
#pragma once

namespace qv::host {

// main() installs it.
void InstallHangUpSignal();
bool HangUpSignalled();

}  // namespace qv::host
