/*
 * Decides whether the local console may take over the terminal: an explicit mode settles it,
 * otherwise the first configured port found on stdin's own terminal rules the console out.
 */
#include "platform/host/console/console_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qv::host {

bool WantTerminalConsole(const Config& config) {
  if (config.console == ConsoleMode::kNone) return false;
  if (config.console == ConsoleMode::kTerminal) return true;
  if (!isatty(0) || !isatty(1)) return false;
  struct stat in;
  if (fstat(0, &in) != 0) return false;
  for (const PortConfig& port : config.ports) {
    std::string_view endpoint = port.endpoint;
    // A suffix is cut off before comparing, so "stdio+telnet" still counts as stdio.
    if (auto plus = endpoint.find('+'); plus != std::string_view::npos) endpoint = endpoint.substr(0, plus);
    if (endpoint == "stdio") return false;
    struct stat line;
    bool same = false;
    if (endpoint.starts_with("fd:")) {
      int fd = std::atoi(std::string(endpoint.substr(3)).c_str());
      // Above 2, a descriptor matches only as a character device with stdin's device number.
      same = fd <= 2 || (fstat(fd, &line) == 0 && S_ISCHR(line.st_mode) && line.st_rdev == in.st_rdev);
    } else if (endpoint.starts_with("tty:")) {
      same = stat(std::string(endpoint.substr(4)).c_str(), &line) == 0 && line.st_rdev == in.st_rdev;
    }
    if (same) return false;
  }
  return true;
}

}  // namespace qv::host
