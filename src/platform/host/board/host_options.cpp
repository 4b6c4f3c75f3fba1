/*
 * Builds one HostOptions in a fixed order: the defaults, the drop file from the environment, the
 * arguments from left to right, and last the format from the file's name if no option gave it. A
 * later source overwrites an earlier one, so an option given twice keeps its last value. An
 * argument that is not a host option is no error here but is collected for the door. The other
 * functions return the fixed texts for the sysop.
 */
#include "platform/host/board/host_options.h"

#include <charconv>
#include <cstdio>

#include "platform/host/board/config.h"

#ifndef QV_VERSION
// Has to be a string literal, quotes included, because VersionText joins it to its neighbours at
// compile time.
#define QV_VERSION "unknown"
#endif

namespace qv::host {
namespace {

// Covers ASCII only and ignores the locale, unlike toupper; other bytes pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

// The value has to match in lower case, so "DOOR32" is refused here although a file's name matches
// in any case.
bool SetFormat(std::string_view value, HostOptions& options, std::string& error) {
  if (value == "door32") {
    options.format = DropFormat::kDoor32;
  } else if (value == "doorsys") {
    options.format = DropFormat::kDoorSys;
  } else if (value == "dorinfo") {
    options.format = DropFormat::kDorInfo;
  } else {
    error = "--dropfile-format=" + std::string(value) + ": not one of door32, doorsys, dorinfo";
    return false;
  }
  return true;
}

bool SetNode(std::string_view value, HostOptions& options, std::string& error) {
  unsigned node = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), node);
  // from_chars stops at the first character that is no digit, so end has to reach the end of the
  // value: "12x" parses as 12 and is still refused. An empty value sets ec. 70000 fits an unsigned
  // but not the range, which keeps the cast below from cutting it; 0 is refused because it stands
  // for no node given.
  if (ec != std::errc() || end != value.data() + value.size() || node < 1 || node > 65535) {
    error = "--node=" + std::string(value) + ": not a node number from 1 to 65535";
    return false;
  }
  options.node = static_cast<uint16_t>(node);
  return true;
}

}  // namespace

std::optional<DropFormat> FormatOfName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // Without a slash the whole path is the name; a path ending in a slash leaves an empty name,
  // which matches no kind.
  const std::string name = UpperText(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "DOOR32.SYS") return DropFormat::kDoor32;
  if (name == "DOOR.SYS") return DropFormat::kDoorSys;
  // 7 + 1 + 4 characters: DORINFO1.DEF has 12 and matches, DORINFO.DEF with 11 and DORINFO10.DEF
  // with 13 do not.
  if (name.size() == 12 && name.starts_with("DORINFO") && name.ends_with(".DEF")) return DropFormat::kDorInfo;
  return std::nullopt;
}

bool ParseHostOptions(const std::vector<std::string>& arguments, const char* const* environment, HostOptions& options,
                      std::string& error) {
  // Whatever the caller had in options is dropped, also when the parse then fails part of the way
  // through.
  options = HostOptions{};
  // A null environment counts as an empty one.
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    if (const std::optional<std::string_view> value = ValueOf(*entry, kDropFileVariable))
      options.dropFile = std::string(*value);
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "--name=value", or "--name value" for the options that take one.
    std::string name = argument;
    std::optional<std::string> value;
    // Splits at the first equals sign only, so --door-args=a=b has the value a=b. An argument
    // without the leading dashes is never split.
    if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const bool takesValue =
        name == "--dropfile" || name == "--dropfile-format" || name == "--door-args" || name == "--node";
    // An empty value after the equals sign is still a value, so --door-args= does not take the
    // next argument. Otherwise the next one is taken whatever it looks like: "--node --help" fails
    // as a bad node number. The increment of i keeps it from being parsed again as an option.
    if (takesValue && !value) {
      if (i + 1 == arguments.size()) {
        error = name + ": needs a value";
        return false;
      }
      value = arguments[++i];
    }
    if (name == "--dropfile") {
      options.dropFile = *value;
      // An empty path means the door's own host files, so an empty option would otherwise pass
      // unnoticed as no drop file at all.
      if (options.dropFile.empty()) {
        error = "--dropfile: needs the path of a drop file";
        return false;
      }
    } else if (name == "--dropfile-format") {
      if (!SetFormat(*value, options, error)) return false;
    } else if (name == "--door-args") {
      options.doorArguments = *value;
    } else if (name == "--node") {
      if (!SetNode(*value, options, error)) return false;
    } else if (argument == "--help") {
      // The whole argument is compared, so "--help=x" goes to the door instead. The loop runs on,
      // and a bad value further along still fails the call.
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else {
      // Takes the argument as it came, not the split name, so an unknown --name=value reaches the
      // door whole and in its place.
      options.doorParameters.push_back(argument);
    }
  }
  // Waits until the loop is done, since --dropfile-format may stand before or after --dropfile and
  // wins over the name in either place. A name of no known kind leaves format empty and the parse
  // still succeeds.
  if (!options.dropFile.empty() && !options.format) options.format = FormatOfName(options.dropFile);
  return true;
}

std::string UnknownKindError(const std::string& path) {
  return path +
         ": the kind of drop file is not in its name (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF); "
         "name it with --dropfile-format=door32|doorsys|dorinfo";
}

// The ranges and names in this text are typed by hand: a change to SetNode's limits or SetFormat's
// kinds has to be made here too.
std::string HelpText() {
  return R"(Usage: quorvelin [HOST OPTIONS] [SWITCHES]
       quorvelin check [BOARD] [--json] [HOST OPTIONS] [SWITCHES]
       quorvelin preview [BOARD] [--item N] [--png DIR] [--html DIR] [--rows 25|24] ...
A bulletin door for one caller, started by a BBS host. check reports what callers would see go
wrong on the board in BOARD (default: here), preview draws every screen they would see.

Host options:
  --dropfile=PATH         the host's drop file: DOOR32.SYS, DOOR.SYS or
                          DORINFOx.DEF (the kind from the name, in any case);
                          the caller's line, name, time and node come from it
  --dropfile-format=KIND  door32, doorsys or dorinfo: a file of another name
  --door-args=TEXT        the run mode: empty or 0 the menu, 1 to 10 a bulletin
  --node=N                the node (1 to 65535) instead of the drop file's
  --help                  this text
  --version               the version
Without --dropfile the door reads its own host files VRXDOOR.DAx, VRXMAIN.CFx.

Switches of the door (- or /, one letter, any case):
  -A  no ANSI    -C  no carrier check    -D  no direct screen writes
  -L  local      -Nx node x (one digit, the door's own files)
  -T  no time limit    -Q  quiet    -?  the door's switch help

Environment (each variable wins over its key in the configuration file):
  QUORVELIN_DROPFILE      as --dropfile
  QUORVELIN_CONFIG        the configuration file (default ./quorvelin.ini)
  QUORVELIN_COMn          the line of COM port n (1 to 8): tty:DEVICE, fd:N,
                          stdio, tcp:HOST:PORT, listen:HOST:PORT or pty, with
                          +telnet and one of +cp437, +utf8, +auto after it
  QUORVELIN_COMn_UART     its UART: 16550A, 16550, 16450 or 8250
  QUORVELIN_COMn_PACE     yes: it sends at the UART's speed
  QUORVELIN_COMn_ENCODING cp437, utf8 or auto, added to its line
  QUORVELIN_COMn_BASE     the I/O address (hexadecimal) of a non-standard port
  QUORVELIN_COMn_IRQ      and its IRQ
  QUORVELIN_DRIVE_X       the directory of DOS drive X (C: the current one)
  QUORVELIN_FOSSIL        no: without the resident FOSSIL driver
  QUORVELIN_CONSOLE       the local console: auto, terminal or none
  QUORVELIN_WATCH         where a headless door waits for watchers; none: not
  QUORVELIN_SHELL         the sysop's shell for Alt-J ($SHELL, else /bin/sh)
  QUORVELIN_ESCAPE_MS     the least wait after a lone Esc, in ms (200)
  QUORVELIN_LOG           the door's log file; none: no log
  QUORVELIN_SNAPSHOT      the screen is written to it at the end and on SIGUSR1
  QUORVELIN_TRACE         the software PC's trace (UART, interrupts, FOSSIL)
  VRXHOME                 the directory of the door's own host files

Configuration file keys (INI):
  [drives]   X
  [ports]    COMn, COMn.uart, COMn.pace, COMn.encoding, COMn.base, COMn.irq
  [fossil]   resident
  [console]  local, watch, shell
  [keys]     escape_ms
  [log]      file
  [trace]    file
  [board]    name, sysop, text_directory, colourn (n 1 to 6), port_driver,
             encoding: what a foreign drop file does not say about the board

Exit codes: 0 back to the board (also Alt-H, Alt-L, the time limits), 1 Alt-Q,
an error (with its message) or SIGTERM, 2 a bad -N, 5 or 101 a host file not
written back, 8, 84, 134, 197 or 202 the port could not be opened, 99 the
caller hung up (or SIGHUP), 255 Ctrl-Break (Ctrl-C at the console, SIGINT).

More: man quorvelin, and "Running under your BBS" in the README (README.md of
the source, share/doc/quorvelin/README.md where the door is installed).
)";
}

std::string VersionText() { return "quorvelin " QV_VERSION "\n"; }

}  // namespace qv::host
