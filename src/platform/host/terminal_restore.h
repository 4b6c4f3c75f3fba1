// Giving the terminal back when the program ends without the console's own clean-up: on a fatal
// signal (a fault, SIGABRT, SIGQUIT, and SIGTERM or SIGHUP when nothing else handles them) and
// at exit(). The signal handler only writes saved bytes and sets saved modes, both safe there.
#pragma once
#include <initializer_list>

namespace qv::host {

// Saves the terminal modes of fd before the console changes them.
void SaveTerminalModes(int fd);
// Makes each fatal signal that still has its default action put the terminal back first.
void InstallFatalSignalRestore();
// From now on a fatal signal or exit() writes the sequences to outFd (in order; a null one, or
// one that no longer fits in 256 bytes, is left out) and sets the saved modes on inFd, once.
void ArmTerminalRestore(int inFd, int outFd, std::initializer_list<const char*> sequences);
// The console gave the terminal back itself: nothing is left to do at a signal or at exit.
void DisarmTerminalRestore();

}  // namespace qv::host
