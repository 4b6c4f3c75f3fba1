// The Linux program: wires the software PC to this machine's files, clock, lines and terminal,
// then runs the door.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/host/clock.h"
#include "platform/host/config.h"
#include "platform/host/dos_files.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "support/exit_chain.h"

int main(int argc, char** argv) {
  qv::host::Config config;
  std::string error;
  if (!qv::host::LoadConfig(environ, config, error)) {
    std::fprintf(stderr, "quorvelin: %s\n", error.c_str());
    return 1;
  }

  qv::host::LinuxClock clock;
  qv::host::Poller poller;
  qv::host::LinuxDos dos(clock, config.drives, std::vector<std::string>(argv + 1, argv + argc));
  qv::Machine machine(clock, poller);
  qv::InstallPlatform(machine.Services(dos));

  int code = qv::RunProgram(qv::ProgramEntry);
  // A run-time error that no exit procedure took care of gets the platform's own message.
  if (qv::RunErrorPending()) std::fprintf(stderr, "Runtime error %d.\n", code);
  return code;
}
