// What a program the door starts (the sysop's shell, the file send's engine) inherits: in the
// child between fork and exec, the descriptors from 3 on are closed and the signals are as a
// fresh program has them. Only calls that are safe after fork.
#pragma once

namespace qv::host {

// Closes every descriptor from 3 on but keep (-1: none), puts the signals the door ignores or
// handles back to their defaults and unblocks every signal.
void ResetInheritedState(int keep = -1);

}  // namespace qv::host
