// The sysop's configuration of the host: an optional INI file (named by QUORVELIN_CONFIG, else
// ./quorvelin.ini when present) and environment variables, each variable winning over the file.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/host/board/board_config.h"

namespace qv::host {

enum class ConsoleMode { kAuto, kTerminal, kNone };

struct PortConfig {
  std::string endpoint;         // "tty:/dev/ttyS0", "fd:3+telnet", ...; empty: no UART there
  std::string uart = "16550A";  // 16550A, 16550, 16450 or 8250
  bool pace = false;            // bytes leave at the divisor's rate
  uint16_t base = 0;            // I/O base address; 0: the port's standard one
  int irq = 0;                  // IRQ line 1-15; 0: the port's standard one
  std::string encoding;         // cp437, utf8 or auto, added to the endpoint; empty: as it says
};

struct Config {
  // The directory of each DOS drive, A: at index 0; empty: the drive does not exist.
  // C: is the current directory unless configured.
  std::array<std::string, 26> drives{"", "", "."};
  std::array<PortConfig, 8> ports;  // COM1 at index 0
  bool fossilResident = true;
  ConsoleMode console = ConsoleMode::kAuto;
  int escapeMs = 200;        // least wait after a lone Esc
  std::string snapshotPath;  // empty: no snapshot
  BoardConfig board;         // for a foreign drop file
  std::string logPath;       // the door's log; empty: none set; "none": switched off
  std::string tracePath;     // the software PC's trace; empty: none
  // Where a door no terminal shows offers its screen to watchers; empty: the default
  // ($XDG_RUNTIME_DIR/quorvelin, else /tmp/quorvelin-UID); "none": not at all.
  std::string watchDir;
  std::string shell;  // the sysop's shell (Alt-J); empty: $SHELL, else /bin/sh
  std::string file;   // the INI file that was read, empty when none
};

// Reads the configuration from the INI file and the environment (a null-terminated list of
// NAME=VALUE entries, as environ). False with a message for the sysop in error when the file
// cannot be read or a value is not valid; logPath is then what the environment or the file (as
// far as it was read) names, so that the message can reach the log.
bool LoadConfig(const char* const* environment, Config& config, std::string& error);

}  // namespace qv::host
