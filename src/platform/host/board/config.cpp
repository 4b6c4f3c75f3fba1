#include "platform/host/board/config.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/host/board/file_text.h"
#include "platform/host/lines/line_encoding.h"

namespace qv::host {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One setting, from wherever it came: where names it for messages ("quorvelin.ini:4" or
// "QUORVELIN_COM1").
struct Setter {
  Config& config;
  std::string error;

  // Keeps the first error; where is empty for a line of the file, whose number comes later.
  bool Fail(const std::string& where, const std::string& message) {
    if (error.empty()) error = where.empty() ? message : where + ": " + message;
    return false;
  }

  bool Drive(const std::string& where, std::string_view letter, std::string_view value) {
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
      return Fail(where, "\"" + std::string(letter) + "\" is not a drive letter (A to Z)");
    std::string dir(value);
    if (!dir.empty() && !IsDirectory(dir))
      return Fail(where, "the directory of drive " + std::string(letter) + ": \"" + dir + "\" does not exist");
    config.drives[std::toupper(static_cast<unsigned char>(letter[0])) - 'A'] = dir;
    return true;
  }

  // name is "COMn" or "COMn.uart", ".pace", ".base", ".irq", ".encoding" in the file, "COMn" or
  // "COMn_UART", "_PACE", "_BASE", "_IRQ", "_ENCODING" in the environment.
  bool Port(const std::string& where, std::string_view name, std::string_view value) {
    std::string key = Lower(name);
    if (key.size() < 4 || key.substr(0, 3) != "com" || key[3] < '1' || key[3] > '8')
      return Fail(where, "\"" + std::string(name) + "\" is not a port (COM1 to COM8)");
    PortConfig& port = config.ports[key[3] - '1'];
    std::string rest = key.substr(4);
    if (rest.empty()) {
      port.endpoint = std::string(value);
      return true;
    }
    if (rest.size() > 1 && (rest[0] == '.' || rest[0] == '_')) rest = rest.substr(1);
    if (rest == "uart") {
      std::string kind = Lower(value);
      if (kind != "16550a" && kind != "16550" && kind != "16450" && kind != "8250")
        return Fail(where, "UART kind \"" + std::string(value) + "\" is not one of 16550A, 16550, 16450, 8250");
      port.uart = kind == "16550a" ? "16550A" : kind;
      return true;
    }
    if (rest == "encoding") {
      LineEncoding encoding;
      if (!ParseLineEncoding(value, encoding))
        return Fail(where, std::string(name) + " \"" + std::string(value) + "\" is not cp437, utf8 or auto");
      port.encoding = Lower(value) == "utf-8" ? "utf8" : Lower(value);
      return true;
    }
    if (rest == "pace") {
      std::optional<bool> on = YesNo(value);
      if (!on) return Fail(where, std::string(name) + " \"" + std::string(value) + "\" is not yes or no");
      port.pace = *on;
      return true;
    }
    if (rest == "base" || rest == "irq") {
      // The base in hexadecimal (3F8, 0x3F8 or 3F8h), the IRQ in decimal.
      std::string_view digits = value;
      int radix = rest == "base" ? 16 : 10;
      if (radix == 16 && (digits.starts_with("0x") || digits.starts_with("0X"))) digits.remove_prefix(2);
      if (radix == 16 && (digits.ends_with("h") || digits.ends_with("H"))) digits.remove_suffix(1);
      unsigned number = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, radix);
      bool ok = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
      if (rest == "base") {
        if (!ok || number == 0 || number > 0xFFF8)
          return Fail(where, std::string(name) + " \"" + std::string(value) +
                                 "\" is not an I/O address (hexadecimal, 1 to FFF8)");
        port.base = static_cast<uint16_t>(number);
      } else {
        if (!ok || number < 1 || number > 15)
          return Fail(where, std::string(name) + " \"" + std::string(value) + "\" is not an IRQ from 1 to 15");
        port.irq = static_cast<int>(number);
      }
      return true;
    }
    return Fail(where,
                "unknown setting \"" + std::string(name) + "\" (a port has COMn, COMn.uart, .pace, .base, .irq)");
  }

  static std::optional<bool> YesNo(std::string_view value) {
    std::string v = Lower(value);
    if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
    if (v == "no" || v == "false" || v == "off" || v == "0") return false;
    return std::nullopt;
  }

  bool Fossil(const std::string& where, std::string_view value) {
    std::optional<bool> on = YesNo(value);
    if (!on) return Fail(where, "resident FOSSIL driver \"" + std::string(value) + "\" is not yes or no");
    config.fossilResident = *on;
    return true;
  }

  bool Console(const std::string& where, std::string_view value) {
    std::string v = Lower(value);
    if (v == "auto") {
      config.console = ConsoleMode::kAuto;
    } else if (v == "yes" || v == "terminal" || v == "on") {
      config.console = ConsoleMode::kTerminal;
    } else if (v == "no" || v == "none" || v == "off") {
      config.console = ConsoleMode::kNone;
    } else {
      return Fail(where, "local console \"" + std::string(value) +
                             "\" is not one of auto, terminal, none (yes and no also do)");
    }
    return true;
  }

  bool EscapeMs(const std::string& where, std::string_view value) {
    int ms = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec != std::errc() || end != value.data() + value.size() || ms < 0 || ms > 10000)
      return Fail(where, "escape_ms \"" + std::string(value) + "\" is not a number of milliseconds from 0 to 10000");
    config.escapeMs = ms;
    return true;
  }
};

int OnIniEntry(void* user, const char* section, const char* name, const char* value) {
  Setter& set = *static_cast<Setter*>(user);
  const std::string where;
  std::string s = Lower(section);
  std::string n = Lower(name);
  if (s == "drives") return set.Drive(where, name, value);
  if (s == "ports") return set.Port(where, name, value);
  if (s == "fossil" && n == "resident") return set.Fossil(where, value);
  if (s == "console" && n == "local") return set.Console(where, value);
  if (s == "console" && n == "watch") {
    set.config.watchDir = value;
    return 1;
  }
  if (s == "console" && n == "shell") {
    set.config.shell = value;
    return 1;
  }
  if (s == "keys" && n == "escape_ms") return set.EscapeMs(where, value);
  if (s == "board") {
    std::string error;
    return SetBoardSetting(set.config.board, n, value, error) || set.Fail(where, error);
  }
  if (s == "log" && n == "file") {
    set.config.logPath = value;
    return 1;
  }
  if (s == "trace" && n == "file") {
    set.config.tracePath = value;
    return 1;
  }
  return set.Fail(where,
                  "unknown setting \"" + std::string(name) + "\" in [" + std::string(section) +
                      "] (the settings are [drives] A to Z, [ports] COM1 to COM8 and their .uart, .pace, "
                      ".base, .irq, .encoding, [fossil] resident, [console] local, watch, shell, [keys] escape_ms, "
                      "[log] file, [trace] file, [board] name, sysop, text_directory, colour1 to colour6, port_driver, "
                      "encoding)");
}

// Far more than any configuration needs: a bigger file is a mistake (or /dev/zero).
constexpr size_t kConfigFileMax = 1 << 20;

// The whole file into text; false with the reason in why. Only a regular file of at most
// kConfigFileMax bytes without a NUL byte is a configuration file.
bool ReadConfigText(const std::string& path, std::string& text, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = "cannot be read";
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) why = "cannot be read";
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    why = "is not a regular file";
  }
  if (ok && ReadFileText(fd, static_cast<size_t>(st.st_size), kConfigFileMax, text) != 0) {
    ok = false;
    why = "cannot be read";
  }
  close(fd);
  if (ok && text.size() > kConfigFileMax) {
    ok = false;
    why = "is larger than " + std::to_string(kConfigFileMax >> 20) + " MiB";
  }
  if (ok && text.find('\0') != std::string::npos) {
    ok = false;
    why = "has a NUL byte: it is not a text file";
  }
  return ok;
}

bool ReadFile(Setter& setter, const std::string& path, bool mustExist) {
  if (!mustExist && access(path.c_str(), F_OK) != 0) return true;
  std::string text, why;
  if (!ReadConfigText(path, text, why)) return setter.Fail(path, why);
  int result = ini_parse_string(text.c_str(), OnIniEntry, &setter);
  if (result == -2) return setter.Fail(path, "out of memory");
  if (result > 0) {
    // inih returns the line number of the first error: a line it cannot parse, or a setting refused.
    std::string message = setter.error.empty() ? "not a line of an INI file" : setter.error;
    setter.error = path + ":" + std::to_string(result) + ": " + message;
    return false;
  }
  setter.config.file = path;
  return true;
}

}  // namespace

bool LoadConfig(const char* const* environment, Config& config, std::string& error) {
  config = Config{};
  Setter setter{config, ""};
  std::string file;
  bool named = false;
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("QUORVELIN_CONFIG=")) {
      file = std::string(text.substr(17));
      named = true;
    }
  }
  bool ok = ReadFile(setter, named ? file : "quorvelin.ini", named);

  constexpr std::string_view kPrefix = "QUORVELIN_";
  for (const char* const* entry = environment; ok && entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (!text.starts_with(kPrefix) || equals == std::string_view::npos) continue;
    std::string_view name = text.substr(kPrefix.size(), equals - kPrefix.size());
    std::string_view value = text.substr(equals + 1);
    std::string where(text.substr(0, equals));
    if (name.starts_with("DRIVE_")) {
      ok = setter.Drive(where, name.substr(6), value);
    } else if (name.starts_with("COM")) {
      ok = setter.Port(where, name, value);
    } else if (name == "FOSSIL") {
      ok = setter.Fossil(where, value);
    } else if (name == "CONSOLE") {
      ok = setter.Console(where, value);
    } else if (name == "ESCAPE_MS") {
      ok = setter.EscapeMs(where, value);
    } else if (name == "WATCH") {
      config.watchDir = std::string(value);
    } else if (name == "SHELL") {
      config.shell = std::string(value);
    } else if (name == "SNAPSHOT") {
      config.snapshotPath = std::string(value);
    } else if (name == "LOG") {
      config.logPath = std::string(value);
    } else if (name == "TRACE") {
      config.tracePath = std::string(value);
    }
  }
  // The log of a configuration that failed is still the environment's, if it names one.
  for (const char* const* entry = environment; !ok && entry && *entry; ++entry)
    if (std::string_view text(*entry); text.starts_with("QUORVELIN_LOG="))
      config.logPath = std::string(text.substr(14));
  error = setter.error;
  return ok;
}

}  // namespace qv::host
