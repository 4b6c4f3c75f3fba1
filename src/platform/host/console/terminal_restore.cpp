#include "platform/host/console/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qv::host {
namespace {

// What the handler needs, saved beforehand: it may not allocate or ask the terminal database.
volatile sig_atomic_t restoreArmed = 0;
int restoreInFd = -1, restoreOutFd = -1;
bool restoreHaveTermios = false;
struct termios restoreTermios;
char restoreBytes[256];
size_t restoreLength = 0;
void (*restoreEpilogue)(int outFd) = nullptr;

void RestoreTerminalRaw() {
  if (!restoreArmed) return;
  restoreArmed = 0;
  if (restoreLength > 0) (void)!write(restoreOutFd, restoreBytes, restoreLength);
  if (restoreHaveTermios) tcsetattr(restoreInFd, TCSANOW, &restoreTermios);
  if (restoreEpilogue != nullptr) restoreEpilogue(restoreOutFd);
}

void OnFatalSignal(int signal) {
  RestoreTerminalRaw();
  raise(signal);  // the handler was reset: the default action now ends the program
}

}  // namespace

void SaveTerminalModes(int fd) { restoreHaveTermios = tcgetattr(fd, &restoreTermios) == 0; }

void InstallFatalSignalRestore() {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;  // someone else handles it
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void ArmTerminalRestore(int inFd, int outFd, std::initializer_list<const char*> sequences,
                        void (*epilogue)(int outFd)) {
  restoreLength = 0;
  restoreEpilogue = epilogue;
  for (const char* sequence : sequences) {
    if (sequence == nullptr) continue;
    size_t length = std::strlen(sequence);
    if (restoreLength + length > sizeof restoreBytes) continue;
    // The bytes are written out by length, never read as a C string: no terminating zero.
    std::memcpy(restoreBytes + restoreLength, sequence, length);  // NOLINT(bugprone-not-null-terminated-result)
    restoreLength += length;
  }
  restoreInFd = inFd;
  restoreOutFd = outFd;
  restoreArmed = 1;
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(RestoreTerminalRaw);
    atExitInstalled = true;
  }
}

void DisarmTerminalRestore() { restoreArmed = 0; }

void RestoreTerminal() { RestoreTerminalRaw(); }

void SilenceTerminal(int fd) {
  if (!isatty(fd)) return;
  SaveTerminalModes(fd);
  if (!restoreHaveTermios) return;
  InstallFatalSignalRestore();
  struct termios quiet = restoreTermios;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  tcsetattr(fd, TCSANOW, &quiet);
  ArmTerminalRestore(fd, -1, {});
}

}  // namespace qv::host
