// The Linux program: wires the software PC to this machine's files, clock, lines and terminal,
// then runs the door.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/host/clock.h"
#include "platform/host/config.h"
#include "platform/host/console.h"
#include "platform/host/dos_files.h"
#include "platform/host/poller.h"
#include "platform/host/signals.h"
#include "platform/host/snapshot.h"
#include "platform/machine/machine.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace qv::host;
  // First of all, so a SIGUSR1 or SIGINT from the start on is taken note of, not fatal.
  InstallSignalHandlers();
  Config config;
  std::string error;
  if (!LoadConfig(environ, config, error)) {
    std::fprintf(stderr, "quorvelin: %s\n", error.c_str());
    return 1;
  }
  LinuxClock clock;
  Poller poller;
  qv::Machine machine(clock, poller);
  LinuxDos dos(clock, config.drives, std::vector<std::string>(argv + 1, argv + argc));
  qv::Platform platform = machine.Services(dos);
  platform.escapeMs = static_cast<uint16_t>(std::clamp(config.escapeMs, 0, 65535));
  qv::InstallPlatform(platform);
  SignalDevice signals(machine, config.snapshotPath);
  std::unique_ptr<Console> console;
  if (WantTerminalConsole(config)) {
    console = Console::Open(machine, poller, 0, 1, config.escapeMs, error);
    if (!console) std::fprintf(stderr, "quorvelin: no local console: %s\n", error.c_str());
  }

  int code = qv::ProgramEntry();

  // After the session end: the screen as the door left it.
  bool snapshotFailed = !config.snapshotPath.empty() && !WriteSnapshot(machine.screen(), config.snapshotPath);
  console.reset();  // the terminal back as it was, before any message
  if (snapshotFailed) std::fprintf(stderr, "quorvelin: cannot write the snapshot %s\n", config.snapshotPath.c_str());
  return code;
}
