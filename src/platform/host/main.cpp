// The Linux program: wires the software PC to this machine's files, clock, lines and terminal,
// then runs the door.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/board_survey.h"
#include "app/program.h"
#include "door/foreign_drop_file.h"
#include "door/sysop_console.h"
#include "platform/host/board/config.h"
#include "platform/host/board/dos_files.h"
#include "platform/host/board/foreign_drop_file.h"
#include "platform/host/board/host_options.h"
#include "platform/host/clock.h"
#include "platform/host/console/console.h"
#include "platform/host/console/console_choice.h"
#include "platform/host/console/snapshot.h"
#include "platform/host/console/terminal_restore.h"
#include "platform/host/door_events.h"
#include "platform/host/inspect/inspect_command.h"
#include "platform/host/lines/caller_wait.h"
#include "platform/host/lines/hang_up_signal.h"
#include "platform/host/lines/line_endpoints.h"
#include "platform/host/log.h"
#include "platform/host/messages.h"
#include "platform/host/poller.h"
#include "platform/host/programs/programs.h"
#include "platform/host/programs/sysop_shell.h"
#include "platform/host/signals.h"
#include "platform/host/trace_file.h"
#include "platform/host/watch/watch_server.h"
#include "platform/machine/machine.h"
#include "support/exit_chain.h"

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
// More ticks than a second: each pass of a caller wait sleeps as long as an idle call may.
constexpr int32_t kCallerWaitTicks = qv::kTicksPerSecondNumerator / qv::kTicksPerSecondDenominator + 1;

uint8_t RunErrorOfFault(int signal, const siginfo_t* info) {
  if (signal == SIGFPE) {
    switch (info->si_code) {
      case FPE_FLTOVF: return qv::kFloatOverflow;
      case FPE_FLTUND: return qv::kFloatUnderflow;
      case FPE_FLTINV:
      case FPE_FLTRES:
      case FPE_FLTSUB: return qv::kBadFloat;
      default: return qv::kDivisionByZero;  // and a SIGFPE sent by another program
    }
  }
  return signal == SIGILL ? qv::kIllegalInstruction : qv::kBadPointer;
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

// Another host's drop file made into the door's records, with every check of the caller's line.
// A configured COM1 (lineConfigured) is the line, and the file's is not looked at.
[[gnu::noinline]] bool ReadForeignCall(const qv::host::HostOptions& options, const qv::BoardConfig& board,
                                       bool lineConfigured, qv::ForeignCall& call, std::string& error) {
  std::string text;
  if (!qv::host::ReadForeignDropFile(options.dropFile, text, error)) return false;
  const qv::ForeignDropFile file{options.dropFile, options.format.value_or(qv::DropFormat::kDoor32),
                                 options.doorArguments, options.node, lineConfigured};
  if (!qv::ConvertDropFile(text, file, board, call, error)) return false;
  if (call.handle) {
    if (std::string what = qv::host::RefusedLineDescriptor(*call.handle); !what.empty()) {
      error = qv::CallerHandleError(options.dropFile, *call.handle, what);
      return false;
    }
  }
  if (!call.lineNote.empty()) qv::host::Tell(options.dropFile + ": " + call.lineNote);
  return true;
}

// Whether standard error is the file a configured line is on, so that what is written there
// reaches the caller. Not inlined, as none of the start-up's helpers: their locals would stay in
// main()'s frame, under which the whole door runs, and deepen its stack (resident pages).
[[gnu::noinline]] bool StandardErrorIsALine(const qv::host::Config& config) {
  return std::any_of(config.ports.begin(), config.ports.end(), [](const qv::host::PortConfig& port) {
    return !port.endpoint.empty() && qv::host::IsLineFile(port.endpoint, STDERR_FILENO);
  });
}

// The log the configuration names, opened; null for none, with why in whyNone (empty when a
// message said it). A literal: nothing of it stays on the heap for the door's run.
[[gnu::noinline]] std::unique_ptr<qv::host::EventLog> OpenLog(const qv::host::Config& config, bool configRead,
                                                              std::string_view& whyNone) {
  if (config.logPath == "none") {
    whyNone = "it is switched off (none)";
    return nullptr;
  }
  if (config.logPath.empty()) {
    whyNone = configRead ? "none is set ([log] file or QUORVELIN_LOG)"
                         : "the configuration that would name it cannot be read, and QUORVELIN_LOG is not set";
    return nullptr;
  }
  std::string error;
  std::unique_ptr<qv::host::EventLog> log = qv::host::EventLog::Open(config.logPath, error);
  if (!log) qv::host::Tell(error + "; the door goes on without its log");
  return log;
}

// The door's services on this machine and its hooks into the host, installed once before it
// runs: the platform's services, the door's sysop console (attended at a terminal; without one
// the watch server says when a watcher attends it, and until then every local key is the
// door's), the terminal console's status row for the messages, and what a line's wait for its
// caller does meanwhile: the idle call of any key wait (the console draws and reads its keys,
// the signals are acted on), then the sysop's keys.
void Wire(const qv::Platform& platform, qv::Machine& machine, qv::host::Console* console) {
  qv::InstallPlatform(platform);
  qv::InstallSysopConsole(console != nullptr);
  if (console) qv::host::TellToConsole([console](const std::string& text) { console->Notice(text); });
  qv::host::SetCallerWaitPass([&machine] {
    machine.Idle(kCallerWaitTicks);
    qv::SysopKeysBeforeTheCaller();
  });
}

// Another host's drop file made into the door's records for a look at the board (check,
// preview): the caller's line is not taken, so the descriptor it names is not looked at.
bool InspectRecords(std::string_view text, const qv::host::HostOptions& options, const qv::BoardConfig& board,
                    qv::host::CallRecords& records, std::string& error) {
  auto call = std::make_unique<qv::ForeignCall>();
  const qv::ForeignDropFile file{options.dropFile, options.format.value_or(qv::DropFormat::kDoor32),
                                 options.doorArguments, options.node};
  if (!qv::ConvertDropFile(text, file, board, *call, error)) return false;
  records.files = {{qv::kDropFileStem, {call->drop.bytes.begin(), call->drop.bytes.end()}},
                   {qv::kHostConfigStem, {call->host.bytes.begin(), call->host.bytes.end()}}};
  records.node = call->node;
  return true;
}

constexpr qv::host::InspectDoor kInspectDoor{&qv::SurveyBoard, &qv::RunSurveySession, &InspectRecords};

// The door's run with the fault handlers' way back into it. A function of its own, so that no
// local of main() lives across the jump (their values after it would be undefined).
[[gnu::noinline]] int RunDoor() {
  return sigsetjmp(faultReturn, 1) == 0 ? qv::ProgramEntry() : qv::EndAfterFault(static_cast<uint8_t>(faultCode));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv::host;
  // The sysop's look at a board: no line, no signal of the door's, nothing written.
  if (argc > 1 && IsInspectCommand(argv[1]))
    return RunInspectCommand(std::vector<std::string>(argv + 1, argv + argc), environ, kInspectDoor);
  // First of all, so a SIGUSR1 or SIGINT from the start on is taken note of, not fatal.
  InstallSignalHandlers();
  InstallFaultHandlers();
  InstallHangUpSignal();
  // A peer that has gone is an error of the write, never the end of the program; so is a write
  // past the file size limit, which the session end reports as the write's run-time error.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Until the door knows its log, and whether standard error is the caller's line, what it says
  // is kept; then it goes to the log and is shown where it may be.
  KeepMessages();
  std::string error;
  HostOptions options;
  const bool optionsRead = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), environ, options, error);
  if (!optionsRead) {
    Tell(error);
  } else if (options.help || options.version) {
    std::fputs((options.help ? HelpText() : VersionText()).c_str(), stdout);
    return qv::kExitNormal;
  }
  // The configuration also when the options are wrong: it names the log their message goes to.
  Config config;
  const bool configRead = LoadConfig(environ, config, error);
  if (!configRead) Tell(error);
  // Another host's drop file: the caller's line unless COM1 is configured, and the door's own
  // two records served from memory. On the heap, and only then: the records are 17 KiB, which
  // main()'s frame would hold (resident) for every door. Read before the door opens a file of
  // its own, the log included, so that a descriptor it names is the host's and not the door's.
  std::unique_ptr<qv::ForeignCall> call;
  bool started = optionsRead && configRead;
  if (started && !options.dropFile.empty()) {
    call = std::make_unique<qv::ForeignCall>();
    if (!ReadForeignCall(options, config.board, !config.ports[0].endpoint.empty(), *call, error)) {
      Tell(error);
      call.reset();
      started = false;
    } else if (config.ports[0].endpoint.empty() && !call->line.empty()) {
      config.ports[0].endpoint = call->line;
      if (config.ports[0].encoding.empty())
        config.ports[0].encoding = config.board.encoding.empty() ? call->lineEncoding : config.board.encoding;
    }
  }
  // A descriptor a line takes is the host's, looked at before the door opens a file of its own.
  for (int i = 0; started && i < qv::Machine::kComPorts; ++i) {
    if (std::string refused = HandedOverLineError(config.ports[i].endpoint, "COM" + std::to_string(i + 1));
        !refused.empty()) {
      Tell(refused);
      started = false;
    }
  }
  // The door's own descriptors from here on: the signals' wake of the wait first.
  InstallSignalWake();
  // Nothing but the door reaches the caller (a host that runs the door on a pseudo-terminal
  // gives it one for standard input, output and error alike).
  if (started && StandardErrorIsALine(config)) TellToStandardError(false);
  std::string_view whyNoLog;
  std::unique_ptr<EventLog> log = OpenLog(config, configRead, whyNoLog);
  TellToLog(log.get(), whyNoLog);
  if (!started) return qv::kExitAbnormal;
  // The software PC's trace, for whoever debugs a driver or a line; it outlives the machine.
  std::unique_ptr<TraceFile> trace;
  if (!config.tracePath.empty()) {
    trace = TraceFile::Open(config.tracePath, error);
    if (!trace) Tell(error + "; the door goes on without its trace");
  }
  LinuxClock clock;
  Poller poller;
  qv::Machine machine(clock, poller);
  if (trace) machine.StartTrace(*trace);
  machine.fossil().SetResident(config.fossilResident);
  for (int i = 0; i < qv::Machine::kComPorts; ++i) {
    const PortConfig& port = config.ports[i];
    if (port.endpoint.empty()) continue;
    qv::UartKind kind = qv::UartKind::k16550A;
    qv::ParseUartKind(port.uart, kind);
    std::string line = port.encoding.empty() ? port.endpoint : port.endpoint + "+" + port.encoding;
    auto endpoint = MakeLineEndpoint(line, "COM" + std::to_string(i + 1), &poller, clock,
                                     static_cast<uint64_t>(std::max(config.escapeMs, 0)) * 1000, error);
    if (!endpoint) {
      Tell(error);
      return qv::kExitAbnormal;
    }
    machine.AttachLine(i, std::move(endpoint), kind, port.pace, port.base, port.irq);
  }
  LinuxDos dos(clock, config.drives, options.doorParameters);
  DoorEvents events(config, dos, call ? options.dropFile : std::string());
  HostPrograms programs(poller, machine);  // the file send's engine; ended with the door at the latest
  uint16_t hostNode = 0;
  if (call) {
    dos.ServeNodeFile(qv::kDropFileStem, {call->drop.bytes.begin(), call->drop.bytes.end()});
    dos.ServeNodeFile(qv::kHostConfigStem, {call->host.bytes.begin(), call->host.bytes.end()});
    hostNode = call->node;
    call.reset();  // the door reads the served copies
  }
  SignalDevice signals(machine, config.snapshotPath);
  std::unique_ptr<Console> console;
  if (WantTerminalConsole(config)) {
    console = Console::Open(machine, poller, 0, 1, config.escapeMs, error);
    if (!console) {
      Tell("no local console: " + error + "; the door runs without it, as with [console] local = none");
      SilenceTerminal(0);  // keys typed there would only mix with these messages
    }
  }
  // Watchers beside a terminal console too: the door cannot tell a sysop's terminal from a
  // host's pseudo-terminal that nobody reads.
  std::unique_ptr<WatchServer> watchServer;
  if (std::string directory = WatchDirectory(config); !directory.empty()) {
    watchServer = WatchServer::Open(machine, poller, directory, !console, error);
    if (!watchServer) Tell("no watching: " + error);
  }
  // The sysop's shell runs at the door's own terminal only, while no watcher is attached.
  TerminalShell shell(console.get(), watchServer.get(), ShellProgram(config.shell), 0, 1);
  qv::Platform platform = machine.Services(dos);
  platform.events = &events;
  platform.sysopShell = &shell;
  platform.programs = &programs;
  platform.escapeMs = static_cast<uint16_t>(std::clamp(config.escapeMs, 0, 65535));
  platform.hostNode = hostNode;
  if (!options.dropFile.empty()) platform.keptDropFile = std::filesystem::path(options.dropFile).filename();
  for (int i = 0; i < qv::Machine::kComPorts; ++i)
    if (const PortConfig& port = config.ports[i]; !port.endpoint.empty())
      platform.comLines[i] = port.endpoint + (port.encoding.empty() ? "" : "+" + port.encoding) + " " + port.uart;
  Wire(platform, machine, console.get());

  int code = RunDoor();
  // What the door wrote last still reaches the caller; a caller who does not take it does not
  // hold the host up for long.
  machine.DrainLines(kLastOutputMicros);

  // After the session end: the screen as the door left it.
  bool snapshotFailed = !config.snapshotPath.empty() && !WriteSnapshot(machine.screen(), config.snapshotPath);
  watchServer.reset();
  console.reset();  // the terminal back as it was, and the last screen printed in it
  TellToConsole(nullptr);
  RestoreTerminal();
  if (snapshotFailed) Tell("cannot write the snapshot " + config.snapshotPath);
  Tell("end: exit code " + std::to_string(code));
  return code;
}
