// The door's program entry: starts the units, the session, and runs the chosen outcome: the
// no-drop-file banner, the lightbar menu (run mode 0) or one bulletin (run modes 1 to 10).
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

// The units of the program, each started once at its start, in their order.
void StartUnits();

// Runs the door on the installed platform through the exit chain and returns the exit code.
int ProgramEntry();

// Ends the program through the exit chain with the run-time error code, after the platform
// caught a fault of the program (a division by zero, a bad pointer); returns the exit code.
int EndAfterFault(uint8_t code);

// The title box on the local screen only; the title cut to 33 characters, the credit to 32.
void ShowTitleBanner(std::string_view title, std::string_view credit);

}  // namespace qv
