// The sysop's command shell: the host hands its terminal to a shell for the sysop and waits
// until the shell ends, while the door holds the call. Where no sysop sits at the door's own
// terminal (a watcher, no console) the shell is not available, and the host says why.
#pragma once
#include <string>

namespace qv {

struct SysopShellResult {
  bool ran = false;    // the shell ran and has ended; false: it could not start
  std::string reason;  // why it could not start, for the sysop's status bar (code page 437)
};

class SysopShell {
 public:
  virtual ~SysopShell() = default;
  // Empty when the shell can run here; else why not (code page 437), asked before the door
  // tells the caller anything.
  virtual std::string Unavailable() = 0;
  // Runs the shell on the sysop's terminal and returns when it has ended (or was ended because
  // the host ends the door); the sysop's screen is drawn anew by then.
  virtual SysopShellResult Run() = 0;
};

}  // namespace qv
