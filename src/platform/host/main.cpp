// The Linux program: wires the software PC to this machine's files, clock, lines and terminal,
// then runs the door.
#include "app/program.h"

int main() { return qv::ProgramEntry(); }
