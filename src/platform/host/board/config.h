// The sysop's configuration of the host: an optional INI file (named by QUORVELIN_CONFIG, else
// ./quorvelin.ini when present) and environment variables, each variable winning over the file.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foreign_drop.h"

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

// One setting as the manual names it: its key in a section of the INI file and its environment
// variable. In a name {n} stands for a number from 1 to last (COM1 to COM8, colour1 to colour6)
// and {X} for a drive letter. An empty section: no key in the file; an empty variable: none in
// the environment. set takes a value into config (index: the number less one, or the drive with
// A: as 0; name: the key with its number, for messages) or says in error why it cannot; it is
// null for a variable that another part of the program reads.
struct Setting {
  std::string_view section;
  std::string_view key;
  std::string_view variable;
  int last;
  bool (*set)(Config& config, int index, std::string_view name, std::string_view value, std::string& error);
};

// Every setting of the configuration and every variable the program reads, in the manual's order.
std::span<const Setting> Settings();

// The setting an environment variable is (index as for set), or null when the program does not
// read it.
const Setting* VariableSetting(std::string_view name, int& index);

// A name of Settings() as the manual writes it: "COM{n}.uart" as "COMn.uart".
std::string ManualName(std::string_view name);

constexpr std::string_view kConfigVariable = "QUORVELIN_CONFIG";
constexpr std::string_view kDropFileVariable = "QUORVELIN_DROPFILE";  // read with the host options

// The value of an environment entry NAME=VALUE when NAME is variable.
std::optional<std::string_view> ValueOf(std::string_view entry, std::string_view variable);

// Reads the configuration from the INI file and the environment (a null-terminated list of
// NAME=VALUE entries, as environ). False with a message for the sysop in error when the file
// cannot be read or a value is not valid; logPath is then what the environment or the file (as
// far as it was read) names, so that the message can reach the log.
bool LoadConfig(const char* const* environment, Config& config, std::string& error);

}  // namespace qv::host
