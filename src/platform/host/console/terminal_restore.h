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
// one that no longer fits in 256 bytes, is left out), sets the saved modes on inFd, and then
// calls epilogue (if any) with outFd, once.
void ArmTerminalRestore(int inFd, int outFd, std::initializer_list<const char*> sequences,
                        void (*epilogue)(int outFd) = nullptr);
// Puts the terminal back now, as a fatal signal would.
void RestoreTerminal();
// Turns the echo of fd's terminal off until the program ends (or RestoreTerminal), for a door
// that does not read its keys there; no-op when fd is no terminal.
void SilenceTerminal(int fd);
// The console gave the terminal back itself: nothing is left to do at a signal or at exit.
void DisarmTerminalRestore();

}  // namespace qv::host
