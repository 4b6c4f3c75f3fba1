#include "platform/host/programs/sysop_shell.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/bounded_output.h"
#include "platform/host/lines/hang_up_signal.h"
#include "platform/host/programs/child_start.h"
#include "platform/host/signals.h"

namespace qv::host {
namespace {

constexpr char kWaiting[] = "quorvelin: leave this shell (exit) to go back to the door\n";

// Only wakes the wait: the shell's state is read with waitpid().
void OnChild(int) {}

// In the child: the shell on the terminal, in a process group of its own (the terminal's when
// foreground), with the signals as a fresh program has them. An exec that fails writes its errno
// to report.
[[noreturn]] void StartShell(const char* program, int inFd, int outFd, bool foreground, int report) {
  setpgid(0, 0);
  if (foreground) tcsetpgrp(inFd, getpid());  // SIGTTOU is held, so a background group may
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  ResetInheritedState(report);
  char* const argv[] = {const_cast<char*>(program), nullptr};
  execvp(program, argv);
  int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

// Sleeps until the shell has ended and nothing is left of its process group (signals wake it:
// waitMask is the mask while it sleeps). A shell stopped by Ctrl-Z (one without job control) is
// given the terminal again and continued. A SIGTERM or SIGHUP for the door, or the shell's own
// end with jobs of its group left behind, ends the group: SIGHUP (and SIGCONT, so that a stopped
// job takes it), then SIGKILL once the grace is over, whether the shell is still there or not.
// The group's id is the shell's pid, which stays its own while any process of the group lives.
void WaitForShell(pid_t shell, int terminal, bool foreground, const sigset_t& waitMask) {
  bool shellGone = false, hungUp = false, killed = false;
  int64_t killAt = 0;  // MonotonicMicros
  for (;;) {
    if (!shellGone) {
      int status = 0;
      pid_t got = waitpid(shell, &status, WNOHANG | WUNTRACED);
      if (got == shell && WIFSTOPPED(status)) {
        if (foreground) tcsetpgrp(terminal, shell);
        kill(-shell, SIGCONT);
        continue;
      }
      shellGone = got == shell || (got < 0 && errno != EINTR);
    }
    if (shellGone && (killed || kill(-shell, 0) != 0)) return;  // nothing of the group is left
    if (!hungUp && (shellGone || TerminateRequested() || HangUpSignalled())) {
      hungUp = true;
      killAt = MonotonicMicros() + int64_t{TerminalShell::kGraceSeconds} * 1000000;
      kill(-shell, SIGHUP);  // what ends an interactive shell and its jobs
      kill(-shell, SIGCONT);
    }
    if (hungUp && !killed && MonotonicMicros() >= killAt) {
      kill(-shell, SIGKILL);
      killed = true;
      continue;
    }
    // The shell's end wakes the sleep (SIGCHLD); the rest of its group, no child of the door,
    // is looked at every 20 ms until the grace is over.
    const int64_t left = hungUp && !killed ? std::max<int64_t>(killAt - MonotonicMicros(), 0) : 0;
    timespec untilKill{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
    timespec step{0, 20'000'000};
    ppoll(nullptr, 0, shellGone ? &step : hungUp && !killed ? &untilKill : nullptr, &waitMask);
  }
}

}  // namespace

std::string ShellProgram(const std::string& configured) {
  if (!configured.empty()) return configured;
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != 0 ? shell : "/bin/sh";
}

std::string TerminalShell::Unavailable() {
  if (console_ == nullptr) return "not available here";
  if (console_->HungUp()) return "the door's terminal has gone";
  if (watchers_ != nullptr && watchers_->Watchers() > 0) return "not available while watched";
  return "";
}

SysopShellResult TerminalShell::Run() {
  if (std::string why = Unavailable(); !why.empty()) return {false, why};
  console_->Suspend();
  (void)!write(outFd_, kWaiting, sizeof kWaiting - 1);
  // The terminal's signals go to its foreground group: the shell's while it runs, if the door's
  // group has the terminal now.
  bool foreground = tcgetpgrp(inFd_) == getpgrp();

  // Held from before the fork, so none comes between a look at the flags and the sleep.
  sigset_t held, previous;
  sigemptyset(&held);
  for (int s : {SIGCHLD, SIGTERM, SIGHUP, SIGTTOU}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &previous);
  struct sigaction onChild {
  }, previousChild;
  onChild.sa_handler = OnChild;
  sigemptyset(&onChild.sa_mask);
  sigaction(SIGCHLD, &onChild, &previousChild);

  int report[2] = {-1, -1};
  int error = 0;
  pid_t shell = pipe2(report, O_CLOEXEC) == 0 ? fork() : -1;
  if (shell == 0) StartShell(program_.c_str(), inFd_, outFd_, foreground, report[1]);
  if (shell < 0) error = errno;
  if (report[1] >= 0) close(report[1]);
  if (shell > 0) {
    setpgid(shell, shell);  // either side may come first
    if (foreground) tcsetpgrp(inFd_, shell);
    // End of file: the exec took place; else its errno.
    ssize_t n;
    do n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    if (n <= 0) error = 0;
    sigset_t waitMask = previous;
    for (int s : {SIGCHLD, SIGTERM, SIGHUP}) sigdelset(&waitMask, s);
    WaitForShell(shell, inFd_, foreground, waitMask);
  }
  if (report[0] >= 0) close(report[0]);
  if (foreground) tcsetpgrp(inFd_, getpgrp());  // allowed in the background as SIGTTOU is held
  sigaction(SIGCHLD, &previousChild, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  console_->Resume();
  if (shell < 0) return {false, std::string("cannot start a shell: ") + std::strerror(error)};
  if (error != 0) return {false, "cannot run " + program_ + ": " + std::strerror(error)};
  return {true, ""};
}

}  // namespace qv::host
