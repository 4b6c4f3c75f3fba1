// The sysop's shell at the door's own terminal: the console gives the terminal back as it found
// it, the shell runs there in the door's directory and environment, in a process group of its
// own that owns the terminal meanwhile (so Ctrl-C, Ctrl-\ and Ctrl-Z signal the shell, never the
// door), and the door sleeps until it ends. A SIGTERM or SIGHUP for the door meanwhile ends the
// shell's process group (SIGHUP, then SIGKILL after a grace), so the door goes on to its own
// end; what the shell leaves of its group when it ends is ended the same way.
#pragma once
#include <string>

#include "platform/host/console/console.h"
#include "platform/host/watch/watch_server.h"
#include "platform/sysop_shell.h"

namespace qv::host {

// The shell to run: the configured one, else $SHELL, else /bin/sh.
std::string ShellProgram(const std::string& configured);

class TerminalShell : public SysopShell {
 public:
  // console: the door's terminal console, on inFd and outFd; null where the sysop's keys come
  // from a watcher (or nowhere), and the shell is not available. watchers: the door's watch
  // server, or null; while a watcher is attached the shell is not available either, as the key
  // may be the watcher's, and the shell would run on a terminal the watcher does not see.
  TerminalShell(Console* console, const WatchServer* watchers, std::string program, int inFd, int outFd)
      : console_(console), watchers_(watchers), program_(std::move(program)), inFd_(inFd), outFd_(outFd) {}

  std::string Unavailable() override;
  SysopShellResult Run() override;

  // After the SIGHUP, how long the shell's process group has to end before it is killed.
  static constexpr int kGraceSeconds = 2;

 private:
  Console* console_;
  const WatchServer* watchers_;
  std::string program_;
  int inFd_;
  int outFd_;
};

}  // namespace qv::host
