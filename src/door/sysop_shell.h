// The sysop's shell (Alt-J): the caller is told the sysop has stepped out, the session's port
// stops serving its interrupts while the host runs the shell, and serves them again after;
// what either side typed meanwhile is dropped, and a caller who hung up meanwhile ends the door
// as any lost carrier does. A local session does the same without port or notices.
#pragma once

namespace qv {

// Runs the sysop's shell, or says on the status bar why there is none here. Ends the program
// (exit code 99) when the caller's carrier went while the shell ran.
void RunSysopShell();

}  // namespace qv
