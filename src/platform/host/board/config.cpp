/*
 * Builds the host's Config from an INI file and then the environment, both driven by one table,
 * kSettings. Each row pairs a file key and a variable with the function that checks and stores the
 * value, so both sources accept the same values. LoadConfig reads the file first, through inih and
 * OnIniEntry, and then walks the environment, so that a variable overwrites what the file set. A
 * Setter carries the Config and the first error message through both passes.
 */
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

// tolower is undefined for negative values, so each char goes through unsigned char first; bytes
// above 7Fh would otherwise be negative where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// stat follows symbolic links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An unknown word gives nullopt rather than false, so that the caller can refuse it with a message
// of its own.
std::optional<bool> YesNo(std::string_view value) {
  std::string v = Lower(value);
  if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
  if (v == "no" || v == "false" || v == "off" || v == "0") return false;
  return std::nullopt;
}

// The result is false in every case, which lets a setter write its message and refuse the value in
// a single return statement.
bool Quoted(std::string_view what, std::string_view value, std::string_view why, std::string& error) {
  error = std::string(what) + " \"" + std::string(value) + "\" " + std::string(why);
  return false;
}

// An empty value skips the directory check and takes the drive away, even C:, which is otherwise
// the current directory. A relative path is stored as given.
bool SetDrive(Config& config, int index, std::string_view, std::string_view value, std::string& error) {
  std::string dir(value);
  if (!dir.empty() && !IsDirectory(dir))
    return Quoted("the directory of drive " + std::string(1, static_cast<char>('A' + index)) + ":", dir,
                  "does not exist", error);
  config.drives[index] = dir;
  return true;
}

bool SetUart(Config& config, int index, std::string_view, std::string_view value, std::string& error) {
  std::string kind = Lower(value);
  if (kind != "16550a" && kind != "16550" && kind != "16450" && kind != "8250")
    return Quoted("UART kind", value, "is not one of 16550A, 16550, 16450, 8250", error);
  // Stored in the one spelling PortConfig documents, whatever case the sysop typed: 16550a becomes
  // 16550A, and the other kinds have no letters.
  config.ports[index].uart = kind == "16550a" ? "16550A" : kind;
  return true;
}

bool SetPace(Config& config, int index, std::string_view name, std::string_view value, std::string& error) {
  std::optional<bool> on = YesNo(value);
  if (!on) return Quoted(name, value, "is not yes or no", error);
  config.ports[index].pace = *on;
  return true;
}

bool SetPortEncoding(Config& config, int index, std::string_view name, std::string_view value, std::string& error) {
  LineEncoding encoding;
  if (!ParseLineEncoding(value, encoding)) return Quoted(name, value, "is not cp437, utf8 or auto", error);
  // The spelling utf-8 is folded into utf8, so that the stored name is one of those PortConfig
  // lists.
  config.ports[index].encoding = Lower(value) == "utf-8" ? "utf8" : Lower(value);
  return true;
}

// The base in hexadecimal (3F8, 0x3F8 or 3F8h), the IRQ in decimal.
std::optional<unsigned> Number(std::string_view digits, int radix) {
  // from_chars takes no 0x prefix, so it is cut off here, as is a closing h. A bare 0x leaves
  // nothing and is refused by the empty test below.
  if (radix == 16 && (digits.starts_with("0x") || digits.starts_with("0X"))) digits.remove_prefix(2);
  if (radix == 16 && (digits.ends_with("h") || digits.ends_with("H"))) digits.remove_suffix(1);
  unsigned number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, radix);
  // The whole text must be a number that fits: 3F8 in base 16 gives 1016, while 3G8 stops at the G
  // and a value too big for unsigned sets ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

bool SetBase(Config& config, int index, std::string_view name, std::string_view value, std::string& error) {
  std::optional<unsigned> base = Number(value, 16);
  // 0 is refused because PortConfig uses it for the port's standard address. The upper limit
  // leaves eight addresses up to FFFF.
  if (!base || *base == 0 || *base > 0xFFF8)
    return Quoted(name, value, "is not an I/O address (hexadecimal, 1 to FFF8)", error);
  config.ports[index].base = static_cast<uint16_t>(*base);
  return true;
}

bool SetIrq(Config& config, int index, std::string_view name, std::string_view value, std::string& error) {
  std::optional<unsigned> irq = Number(value, 10);
  // 0 means the port's standard line in PortConfig, so it cannot be given as a value.
  if (!irq || *irq < 1 || *irq > 15) return Quoted(name, value, "is not an IRQ from 1 to 15", error);
  config.ports[index].irq = static_cast<int>(*irq);
  return true;
}

bool SetFossil(Config& config, int, std::string_view, std::string_view value, std::string& error) {
  std::optional<bool> on = YesNo(value);
  if (!on) return Quoted("resident FOSSIL driver", value, "is not yes or no", error);
  config.fossilResident = *on;
  return true;
}

bool SetConsole(Config& config, int, std::string_view, std::string_view value, std::string& error) {
  std::string v = Lower(value);
  if (v == "auto") {
    config.console = ConsoleMode::kAuto;
  } else if (v == "yes" || v == "terminal" || v == "on") {
    config.console = ConsoleMode::kTerminal;
  } else if (v == "no" || v == "none" || v == "off") {
    config.console = ConsoleMode::kNone;
  } else {
    return Quoted("local console", value, "is not one of auto, terminal, none (yes and no also do)", error);
  }
  return true;
}

bool SetEscapeMs(Config& config, int, std::string_view, std::string_view value, std::string& error) {
  const std::optional<unsigned> ms = Number(value, 10);
  // Number reads an unsigned value, so a minus sign is already refused there and only the upper
  // limit needs a test. 0 is allowed.
  if (!ms || *ms > 10000) return Quoted("escape_ms", value, "is not a number of milliseconds from 0 to 10000", error);
  config.escapeMs = static_cast<int>(*ms);
  return true;
}

bool SetTextDirectory(Config& config, int, std::string_view, std::string_view value, std::string&) {
  std::string directory(value);
  // A closing separator is added only where there is none; an empty value stays empty instead of
  // becoming a lone backslash.
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') directory += '\\';
  config.board.textDirectory = directory;
  return true;
}

bool SetColour(Config& config, int index, std::string_view name, std::string_view value, std::string& error) {
  std::optional<unsigned> attribute = Number(value, 10);
  if (!attribute || *attribute > 255) return Quoted(name, value, "is not a PC colour attribute from 0 to 255", error);
  // Matches has already turned the digit of the key into an index from 0 to 5, so colour6 lands in
  // the last element.
  config.board.colours[index] = static_cast<uint8_t>(*attribute);
  return true;
}

bool SetPortDriver(Config& config, int, std::string_view, std::string_view value, std::string& error) {
  if (value != "uart" && value != "fossil") return Quoted("port_driver", value, "is not uart or fossil", error);
  config.board.fossil = value == "fossil";
  return true;
}

bool SetBoardEncoding(Config& config, int, std::string_view, std::string_view value, std::string& error) {
  LineEncoding encoding;
  if (!ParseLineEncoding(value, encoding)) return Quoted("encoding", value, "is not cp437, utf8 or auto", error);
  config.board.encoding = std::string(value);
  return true;
}

// A setting whose value is taken as it is.
template <auto kField>
bool SetText(Config& config, int, std::string_view, std::string_view value, std::string&) {
  // kField is a pointer to a string member of Config, so each table row gets its own function that
  // matches the type of Setting::set.
  config.*kField = std::string(value);
  return true;
}

template <auto kField>
bool SetBoardText(Config& config, int, std::string_view, std::string_view value, std::string&) {
  // The members of BoardConfig are optional, so even an empty value here counts as set and differs
  // from a key that is absent.
  config.board.*kField = std::string(value);
  return true;
}

bool SetEndpoint(Config& config, int index, std::string_view, std::string_view value, std::string&) {
  // The endpoint is not checked here; a malformed one passes through LoadConfig unnoticed.
  config.ports[index].endpoint = std::string(value);
  return true;
}

// Named apart from the table because LoadConfig looks it up again by itself when the configuration
// has failed.
constexpr std::string_view kLogVariable = "QUORVELIN_LOG";

// This must not exceed the size of Config::ports: the setters index the array with what Matches
// returns and check no bounds. The same holds for kColours and BoardConfig::colours.
constexpr int kPorts = 8;
constexpr int kColours = 6;

// The searches take the first row that matches. Rows of one section must stay together, or
// FileKeys would print the section's heading twice. A row with a section needs a set function,
// since OnIniEntry calls it without a null test; a null one is for variables that are known here
// but read elsewhere.
constexpr Setting kSettings[] = {
    {"", "", kConfigVariable, 0, nullptr},
    {"", "", kDropFileVariable, 0, nullptr},
    {"drives", "{X}", "QUORVELIN_DRIVE_{X}", 0, SetDrive},
    {"ports", "COM{n}", "QUORVELIN_COM{n}", kPorts, SetEndpoint},
    {"ports", "COM{n}.uart", "QUORVELIN_COM{n}_UART", kPorts, SetUart},
    {"ports", "COM{n}.pace", "QUORVELIN_COM{n}_PACE", kPorts, SetPace},
    {"ports", "COM{n}.encoding", "QUORVELIN_COM{n}_ENCODING", kPorts, SetPortEncoding},
    {"ports", "COM{n}.base", "QUORVELIN_COM{n}_BASE", kPorts, SetBase},
    {"ports", "COM{n}.irq", "QUORVELIN_COM{n}_IRQ", kPorts, SetIrq},
    {"fossil", "resident", "QUORVELIN_FOSSIL", 0, SetFossil},
    {"console", "local", "QUORVELIN_CONSOLE", 0, SetConsole},
    {"console", "watch", "QUORVELIN_WATCH", 0, SetText<&Config::watchDir>},
    {"console", "shell", "QUORVELIN_SHELL", 0, SetText<&Config::shell>},
    {"keys", "escape_ms", "QUORVELIN_ESCAPE_MS", 0, SetEscapeMs},
    {"log", "file", kLogVariable, 0, SetText<&Config::logPath>},
    {"trace", "file", "QUORVELIN_TRACE", 0, SetText<&Config::tracePath>},
    {"", "", "QUORVELIN_SNAPSHOT", 0, SetText<&Config::snapshotPath>},
    {"board", "name", "", 0, SetBoardText<&BoardConfig::name>},
    {"board", "sysop", "", 0, SetBoardText<&BoardConfig::sysop>},
    {"board", "text_directory", "", 0, SetTextDirectory},
    {"board", "colour{n}", "", kColours, SetColour},
    {"board", "port_driver", "", 0, SetPortDriver},
    {"board", "encoding", "", 0, SetBoardEncoding},
    // The door's own: the directory of its host files, read through its DOS environment.
    {"", "", "VRXHOME", 0, nullptr},
};

bool SameLetters(std::string_view pattern, std::string_view text) {
  if (pattern.size() != text.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
    const char t = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    // This works in one direction only: a dot in the pattern accepts an underscore in the text,
    // but an underscore in the pattern needs an underscore.
    if (p != t && !(p == '.' && t == '_')) return false;  // COM1_uart in a file, as before
  }
  return true;
}

// Whether text is a name pattern stands for, without regard to case; index gets what {n} or {X}
// stands for.
bool Matches(std::string_view pattern, int last, std::string_view text, int& index) {
  index = 0;
  const std::size_t open = pattern.find('{');
  // An empty pattern marks a row without a key or variable and must match nothing, not even an
  // empty name.
  if (open == std::string_view::npos) return !pattern.empty() && SameLetters(pattern, text);
  // A placeholder is three characters long and stands for exactly one. For COM{n}.irq the head is
  // COM and the tail .irq, so com2.irq matches with index 1, while COM12.irq fails on its length.
  const std::string_view head = pattern.substr(0, open), tail = pattern.substr(open + 3);
  if (text.size() != head.size() + 1 + tail.size() || !SameLetters(head, text.substr(0, head.size())) ||
      !SameLetters(tail, text.substr(head.size() + 1)))
    return false;
  const unsigned char c = static_cast<unsigned char>(text[head.size()]);
  if (pattern[open + 1] == 'X') {
    if (!std::isalpha(c)) return false;
    index = std::toupper(c) - 'A';
    return true;
  }
  // Only one digit is compared, so last can be 9 at most. With last 8, the digit 9 is refused and
  // 8 gives index 7.
  if (c < '1' || c > '0' + last) return false;
  index = c - '1';
  return true;
}

// The key of a setting with its number or letter, as messages name it ("COM2.irq").
std::string KeyOf(const Setting& setting, int index) {
  // A row without a file key, such as the snapshot path, is named by its variable instead.
  std::string name(setting.key.empty() ? setting.variable : setting.key);
  if (const std::size_t open = name.find('{'); open != std::string::npos)
    name.replace(open, 3, 1, name[open + 1] == 'X' ? static_cast<char>('A' + index) : static_cast<char>('1' + index));
  return name;
}

// The keys of the file, section by section, for the message about one that is not among them.
std::string FileKeys() {
  std::string list;
  std::string_view section;
  for (const Setting& setting : kSettings) {
    if (setting.section.empty()) continue;
    list += list.empty() ? "" : ", ";
    // The heading is written only when the section changes, so the list begins "[drives] X,
    // [ports] COMn, COMn.uart".
    if (setting.section != section) list += "[" + std::string(setting.section) + "] ";
    section = setting.section;
    list += ManualName(setting.key);
  }
  return list + "; n is a number, X a drive letter";
}

// One setting, from wherever it came: where names it for messages ("quorvelin.ini:4" or
// "QUORVELIN_COM1").
struct Setter {
  Config& config;
  std::string error;

  // Keeps the first error; where is empty for a line of the file, whose number comes later.
  bool Fail(const std::string& where, const std::string& message) {
    // Later failures do not replace the message, since inih by default goes on with the next lines
    // after one was refused.
    if (error.empty()) error = where.empty() ? message : where + ": " + message;
    return false;
  }

  bool Set(const std::string& where, const Setting& setting, int index, std::string_view value) {
    std::string why;
    // Fail returns false, so the result is true exactly when the setter took the value. The row
    // must have a set function.
    return setting.set(config, index, KeyOf(setting, index), value, why) || Fail(where, why);
  }
};

// inih calls this for each entry and takes 0 as an error, which is what false becomes. Entries
// before the first section header arrive with an empty section and match no row.
int OnIniEntry(void* user, const char* section, const char* name, const char* value) {
  Setter& setter = *static_cast<Setter*>(user);
  for (const Setting& setting : kSettings) {
    int index = 0;
    if (!setting.section.empty() && SameLetters(setting.section, section) &&
        Matches(setting.key, setting.last, name, index))
      return setter.Set("", setting, index, value);
  }
  return setter.Fail("", "unknown setting \"" + std::string(name) + "\" in [" + std::string(section) +
                             "] (the settings are " + FileKeys() + ")");
}

// A variable none of Settings() names is not the program's, unless it begins as a numbered one
// does (QUORVELIN_COM9, QUORVELIN_DRIVE_): then it is a mistake. The message lists that kind.
std::string UnknownVariable(std::string_view name) {
  std::string list;
  for (const Setting& setting : kSettings) {
    const std::size_t open = setting.variable.find('{');
    // Only rows with a placeholder count, and the name must begin with all that precedes it.
    // QUORVELIN_COM9 thus lists the COMn variables, while PATH matches none, gets an empty answer
    // and is ignored.
    if (open == std::string_view::npos || name.size() < open ||
        !SameLetters(setting.variable.substr(0, open), name.substr(0, open)))
      continue;
    list += (list.empty() ? "" : ", ") + ManualName(setting.variable);
  }
  return list.empty() ? "" : "unknown setting (the settings of this kind are " + list + ")";
}

// Far more than any configuration needs: a bigger file is a mistake (or /dev/zero).
constexpr size_t kConfigFileMax = 1 << 20;

// The whole file into text; false with the reason in why. Only a regular file of at most
// kConfigFileMax bytes without a NUL byte is a configuration file.
bool ReadConfigText(const std::string& path, std::string& text, std::string& why) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type can be
  // tested. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = "cannot be read";
    return false;
  }
  struct stat st;
  // The open descriptor is examined, not the path, so the file tested is the same one that is read
  // even if the path changes meanwhile.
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
  // The limit is tested on the bytes actually read, because st_size is only the size at the time
  // of fstat.
  if (ok && text.size() > kConfigFileMax) {
    ok = false;
    why = "is larger than " + std::to_string(kConfigFileMax >> 20) + " MiB";
  }
  // The parser takes a C string, so a NUL would end the text early and silently drop the settings
  // after it.
  if (ok && text.find('\0') != std::string::npos) {
    ok = false;
    why = "has a NUL byte: it is not a text file";
  }
  return ok;
}

bool ReadFile(Setter& setter, const std::string& path, bool mustExist) {
  // The default file may be missing: that is a success, and config.file stays empty. A file named
  // by the variable has to open.
  if (!mustExist && access(path.c_str(), F_OK) != 0) return true;
  std::string text, why;
  if (!ReadConfigText(path, text, why)) return setter.Fail(path, why);
  int result = ini_parse_string(text.c_str(), OnIniEntry, &setter);
  // inih returns -2 when it cannot allocate memory; there is no line number to report then.
  if (result == -2) return setter.Fail(path, "out of memory");
  if (result > 0) {
    // inih returns the line number of the first error: a line it cannot parse, or a setting refused.
    std::string message = setter.error.empty() ? "not a line of an INI file" : setter.error;
    // Assigned directly, because Fail would keep the message already there and lose the path and
    // line number.
    setter.error = path + ":" + std::to_string(result) + ": " + message;
    return false;
  }
  setter.config.file = path;
  return true;
}

}  // namespace

std::span<const Setting> Settings() { return kSettings; }

const Setting* VariableSetting(std::string_view name, int& index) {
  // Matches compares whole names, so QUORVELIN_COM2_IRQ passes over the shorter QUORVELIN_COM{n}
  // row and ends at its own with index 1.
  for (const Setting& setting : kSettings)
    if (Matches(setting.variable, setting.last, name, index)) return &setting;
  return nullptr;
}

std::string ManualName(std::string_view name) {
  std::string manual(name);
  if (const std::size_t open = manual.find('{'); open != std::string::npos)
    manual.replace(open, 3, 1, manual[open + 1]);
  return manual;
}

bool LoadConfig(const char* const* environment, Config& config, std::string& error) {
  // Whatever the caller had in config is dropped, so values from an earlier load cannot remain.
  config = Config{};
  Setter setter{config, ""};
  std::string file;
  bool named = false;
  // The file's name is needed before anything else is read, hence a pass of its own. With
  // duplicate entries the last one wins.
  for (const char* const* entry = environment; entry && *entry; ++entry)
    if (const std::optional<std::string_view> value = ValueOf(*entry, kConfigVariable)) {
      file = std::string(*value);
      named = true;
    }
  bool ok = ReadFile(setter, named ? file : "quorvelin.ini", named);

  for (const char* const* entry = environment; ok && entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name(text.substr(0, equals));
    const std::string_view value = text.substr(equals + 1);
    int index = 0;
    const Setting* found = VariableSetting(name, index);
    // A row with a null set falls through both branches: the variable is known, so it is neither
    // stored nor reported.
    if (found != nullptr && found->set != nullptr) {
      ok = setter.Set(name, *found, index, value);
    } else if (std::string why = found ? "" : UnknownVariable(name); !why.empty()) {
      ok = setter.Fail(name, why);
    }
  }
  // The log of a configuration that failed is still the environment's, if it names one.
  for (const char* const* entry = environment; !ok && entry && *entry; ++entry)
    if (const std::optional<std::string_view> value = ValueOf(*entry, kLogVariable))
      config.logPath = std::string(*value);
  // On success this is empty, which also clears any text the caller left in error.
  error = setter.error;
  return ok;
}

std::optional<std::string_view> ValueOf(std::string_view entry, std::string_view variable) {
  // The character after the name must be the equals sign, so QUORVELIN_LOGS=x is no value of
  // QUORVELIN_LOG. The case of the name counts here.
  if (!entry.starts_with(variable) || entry.substr(variable.size(), 1) != "=") return std::nullopt;
  return entry.substr(variable.size() + 1);
}

}  // namespace qv::host
