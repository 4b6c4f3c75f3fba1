// The Linux program: wires the software PC to this machine's files, clock, lines and terminal,
// then runs the door.
#include <signal.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/host/clock.h"
#include "platform/host/config.h"
#include "platform/host/console.h"
#include "platform/host/dos_files.h"
#include "platform/host/line_endpoints.h"
#include "platform/host/poller.h"
#include "platform/host/signals.h"
#include "platform/host/snapshot.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace {

// A fault of the program (SIGSEGV, SIGFPE, SIGBUS, SIGILL) jumps back into main(), which ends
// the door through the exit chain as after a run-time error, so the drop file, the line and the
// screen are still put in order and the report screen shows. A fault while that runs takes the
// next exit procedure; after a few the signal's own action ends the program.
sigjmp_buf faultReturn;
volatile sig_atomic_t faultCode = 0;
volatile sig_atomic_t faults = 0;
constexpr int kMaxFaults = 4;
constexpr uint64_t kLastOutputMicros = 2000000;

uint8_t RunErrorOfFault(int signal, const siginfo_t* info) {
  if (signal == SIGFPE) {
    switch (info->si_code) {
      case FPE_FLTOVF: return 205;
      case FPE_FLTUND: return 206;
      case FPE_FLTINV:
      case FPE_FLTRES:
      case FPE_FLTSUB: return 207;
      default: return 200;  // division by zero, and a SIGFPE sent by another program
    }
  }
  return signal == SIGILL ? 216 : 204;
}

void OnFault(int signal, siginfo_t* info, void*) {
  faults = faults + 1;
  if (faults > kMaxFaults) {
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  faultCode = RunErrorOfFault(signal, info);
  siglongjmp(faultReturn, 1);
}

void InstallFaultHandlers() {
  // Its own stack, so a stack overflow can still be reported.
  static char faultStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = faultStack;
  stack.ss_size = sizeof faultStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGFPE, SIGBUS, SIGILL}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv::host;
  // First of all, so a SIGUSR1 or SIGINT from the start on is taken note of, not fatal.
  InstallSignalHandlers();
  InstallFaultHandlers();
  InstallHangUpSignal();
  // A peer that has gone is an error of the write, never the end of the program; so is a write
  // past the file size limit, which the session end reports as the write's run-time error.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  Config config;
  std::string error;
  if (!LoadConfig(environ, config, error)) {
    std::fprintf(stderr, "quorvelin: %s\n", error.c_str());
    return 1;
  }
  LinuxClock clock;
  Poller poller;
  qv::Machine machine(clock, poller);
  machine.fossil().SetResident(config.fossilResident);
  for (int i = 0; i < qv::Machine::kComPorts; ++i) {
    const PortConfig& port = config.ports[i];
    if (port.endpoint.empty()) continue;
    qv::UartKind kind = qv::UartKind::k16550A;
    qv::ParseUartKind(port.uart, kind);
    auto endpoint = MakeLineEndpoint(port.endpoint, "COM" + std::to_string(i + 1), &poller, error);
    if (!endpoint) {
      std::fprintf(stderr, "quorvelin: %s\n", error.c_str());
      return 1;
    }
    machine.AttachLine(i, std::move(endpoint), kind, port.pace, port.base, port.irq);
  }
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

  int code = sigsetjmp(faultReturn, 1) == 0 ? qv::ProgramEntry() : qv::EndAfterFault(static_cast<uint8_t>(faultCode));
  // What the door wrote last still reaches the caller; a caller who does not take it does not
  // hold the host up for long.
  machine.DrainLines(kLastOutputMicros);

  // After the session end: the screen as the door left it.
  bool snapshotFailed = !config.snapshotPath.empty() && !WriteSnapshot(machine.screen(), config.snapshotPath);
  console.reset();  // the terminal back as it was, before any message
  if (snapshotFailed) std::fprintf(stderr, "quorvelin: cannot write the snapshot %s\n", config.snapshotPath.c_str());
  return code;
}
