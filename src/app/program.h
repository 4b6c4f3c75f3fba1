// The door's program entry: starts the units, the session, and runs the chosen outcome.
#pragma once

namespace qv {

// Runs the door on the installed platform and answers the exit code for the host.
int ProgramEntry();

}  // namespace qv
