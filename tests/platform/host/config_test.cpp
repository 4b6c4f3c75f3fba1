/*
 * Checks how settings reach a Config: defaults first, then the INI file, then environment
 * variables, which win over the file. The fixture turns an INI text and a list of variables into a
 * null-ended environment, passes it to LoadConfig and leaves the result in its config and error
 * members for the test to inspect. Refused input is checked by a part of its error message. The
 * last test goes the other way: it takes the table that Settings() returns and searches the
 * rendered manual page and the help text for its names, using the small text-cutting functions
 * above it.
 */
#include "platform/host/board/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/board/host_options.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

using ::testing::HasSubstr;

// An environment in the form LoadConfig takes: an array of C strings ended by a null pointer. The
// pointers lead into entries, so entries must stay alive and unchanged while the array is in use.
struct Env {
  std::vector<std::string> entries;
  std::vector<const char*> pointers;
  const char* const* get() {
    // Rebuilt from nothing on each call, so an entry added since the last call is included and no
    // old pointer remains.
    pointers.clear();
    for (const std::string& e : entries) pointers.push_back(e.c_str());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

// Each test gets a fresh Config, so what a test does not set is still the default. Within one
// test, repeated calls of Load share config and error.
class ConfigTest : public ::testing::Test {
 protected:
  // Loads with the INI text (if any) named by QUORVELIN_CONFIG, plus the given variables.
  bool Load(const std::string& ini, std::vector<std::string> vars = {}) {
    Env env;
    env.entries = std::move(vars);
    // An empty ini names no file at all, which lets a case pass its own QUORVELIN_CONFIG in vars
    // without a second entry of that name.
    if (!ini.empty()) env.entries.push_back("QUORVELIN_CONFIG=" + dir.Write("door.ini", ini));
    return LoadConfig(env.get(), config, error);
  }
  testkit::TempDir dir;
  Config config;
  std::string error;
};

TEST_F(ConfigTest, DefaultsWithoutFileOrVariables) {
  ASSERT_TRUE(Load("", {"PATH=/bin"})) << error;
  // Drives are indexed from A = 0, so 2 is C and 3 is D; ports are indexed from COM1 = 0.
  EXPECT_EQ(config.drives[2], ".");
  EXPECT_EQ(config.drives[3], "");
  EXPECT_EQ(config.ports[0].endpoint, "");
  EXPECT_EQ(config.ports[0].uart, "16550A");
  EXPECT_TRUE(config.fossilResident);
  EXPECT_EQ(config.console, ConsoleMode::kAuto);
  EXPECT_EQ(config.escapeMs, 200);
  EXPECT_EQ(config.snapshotPath, "");
}

TEST_F(ConfigTest, ReadsEveryRowOfTheFile) {
  // The directory has to exist, since a drive whose path does not exist is refused. The lower-case
  // h in the file must land at index 7, the place of drive H.
  std::string home = dir.MakeDir("home");
  ASSERT_TRUE(Load("[drives]\nh = " + home +
                   "\n[ports]\nCOM2 = fd:3+telnet\nCOM2.uart = 8250\n"
                   "[fossil]\nresident = no\n[console]\nlocal = none\nshell = /bin/bash\n[keys]\nescape_ms = 350\n"
                   "[log]\nfile = /var/log/door.log\n[trace]\nfile = /tmp/pc.trace\n"))
      << error;
  EXPECT_EQ(config.drives[7], home);
  EXPECT_EQ(config.ports[1].endpoint, "fd:3+telnet");
  EXPECT_EQ(config.ports[1].uart, "8250");
  EXPECT_FALSE(config.fossilResident);
  EXPECT_EQ(config.console, ConsoleMode::kNone);
  EXPECT_EQ(config.escapeMs, 350);
  EXPECT_EQ(config.logPath, "/var/log/door.log");
  EXPECT_EQ(config.tracePath, "/tmp/pc.trace");
  EXPECT_EQ(config.shell, "/bin/bash");
  EXPECT_EQ(config.file, dir / "door.ini");
}

TEST_F(ConfigTest, VariablesWinOverTheFile) {
  std::string a = dir.MakeDir("a"), b = dir.MakeDir("b");
  ASSERT_TRUE(
      Load("[drives]\nD = " + a +
               "\n[ports]\nCOM1 = stdio\n[keys]\nescape_ms = 10\n[log]\nfile = /a.log\n[trace]\nfile = /a.trace\n",
           {"QUORVELIN_DRIVE_D=" + b, "QUORVELIN_COM1=pty", "QUORVELIN_COM1_UART=16450", "QUORVELIN_ESCAPE_MS=75",
            "QUORVELIN_FOSSIL=no", "QUORVELIN_CONSOLE=yes", "QUORVELIN_SNAPSHOT=/tmp/snap",
            "QUORVELIN_DRIVE_C=", "QUORVELIN_LOG=/b.log", "QUORVELIN_SHELL=/bin/b", "QUORVELIN_TRACE=/b.trace"}))
      << error;
  EXPECT_EQ(config.drives[3], b);
  // Unset and empty differ: without the variable drive C would be ".", its default.
  EXPECT_EQ(config.drives[2], "") << "an empty value removes the drive";
  EXPECT_EQ(config.ports[0].endpoint, "pty");
  EXPECT_EQ(config.ports[0].uart, "16450");
  EXPECT_EQ(config.escapeMs, 75);
  EXPECT_FALSE(config.fossilResident);
  // The value "yes" is accepted here as another way to ask for the terminal.
  EXPECT_EQ(config.console, ConsoleMode::kTerminal);
  EXPECT_EQ(config.snapshotPath, "/tmp/snap");
  EXPECT_EQ(config.logPath, "/b.log");
  EXPECT_EQ(config.tracePath, "/b.trace");
  EXPECT_EQ(config.shell, "/bin/b");
}

TEST_F(ConfigTest, PortPacingAndResources) {
  // The addresses come in two hexadecimal notations, 0x3220 and 2E8h. COM3 has its pace in both
  // places and the variable wins, while COM4 takes its base from the file and its IRQ from a
  // variable.
  ASSERT_TRUE(Load("[ports]\nCOM3 = pty\nCOM3.pace = yes\nCOM3.base = 0x3220\nCOM3.irq = 3\nCOM4.base = 2E8h\n",
                   {"QUORVELIN_COM4_IRQ=5", "QUORVELIN_COM3_PACE=no"}))
      << error;
  EXPECT_FALSE(config.ports[2].pace);
  EXPECT_EQ(config.ports[2].base, 0x3220);
  EXPECT_EQ(config.ports[2].irq, 3);
  EXPECT_EQ(config.ports[3].base, 0x2E8);
  EXPECT_EQ(config.ports[3].irq, 5);
  EXPECT_FALSE(config.ports[0].pace);
  // Zero stands for a base that was not given; it cannot be confused with a setting, because
  // "COM1.base = 0" is refused.
  EXPECT_EQ(config.ports[0].base, 0);
}

TEST_F(ConfigTest, PortEncodings) {
  ASSERT_TRUE(Load("[ports]\nCOM1 = fd:3+telnet\nCOM1.encoding = UTF-8\nCOM2.encoding = utf8\n",
                   {"QUORVELIN_COM2_ENCODING=Auto"}))
      << error;
  // Spelling is normalised on loading: "UTF-8" and "utf8" both become "utf8", and "Auto" becomes
  // "auto".
  EXPECT_EQ(config.ports[0].encoding, "utf8");
  EXPECT_EQ(config.ports[1].encoding, "auto");
  EXPECT_EQ(config.ports[2].encoding, "");  // as the line description says
}

TEST_F(ConfigTest, ReadsQuorvelinIniInTheCurrentDirectory) {
  dir.Write("quorvelin.ini", "[keys]\nescape_ms = 123\n");
  std::string previous = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Env env;
  bool ok = LoadConfig(env.get(), config, error);
  // The working directory belongs to the whole process, so it is put back before the result is
  // asserted; a failed ASSERT returns at once and would leave later tests in the temporary
  // directory.
  ASSERT_EQ(chdir(previous.c_str()), 0);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(config.escapeMs, 123);
}

TEST_F(ConfigTest, BadFilesAndValuesAreClearErrors) {
  // A pipe nobody writes to: opening it to read must not wait for a writer.
  const std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One refused input: an INI text (empty for none), the variables, and a piece of text the error
  // must contain.
  struct Case {
    std::string ini;
    std::vector<std::string> vars;
    std::string message;
  };
  // The files and directories named in the table are made while it is built, before any case runs.
  // The big file is 3 MiB of line ends, over the 1 MiB limit. The NUL case gives its length
  // because a plain C string would end at the NUL: 7 bytes of section line, the NUL and 13 bytes
  // of setting make 21.
  std::vector<Case> cases = {
      {"[keys]\nescape_ms = soon\n", {}, "door.ini:2: escape_ms \"soon\""},
      {"[keys]\nescape_ms = -1\n", {}, "escape_ms"},
      {"[ports]\nCOM9 = stdio\n", {}, "unknown setting \"COM9\" in [ports]"},
      {"[ports]\nCOM1.uart = 16550B\n", {}, "UART kind \"16550B\""},
      {"[ports]\nCOM1.pace = often\n", {}, "COM1.pace \"often\" is not yes or no"},
      {"[ports]\nCOM1.encoding = latin1\n", {}, "COM1.encoding \"latin1\" is not cp437, utf8 or auto"},
      {"[board]\nencoding = latin1\n", {}, "encoding \"latin1\" is not cp437, utf8 or auto"},
      {"[ports]\nCOM1.base = 0\n", {}, "is not an I/O address"},
      {"[ports]\nCOM1.base = 3G8\n", {}, "is not an I/O address"},
      {"[ports]\nCOM1.irq = 16\n", {}, "is not an IRQ from 1 to 15"},
      {"[ports]\nCOM1.speed = 9600\n", {}, "unknown setting \"COM1.speed\" in [ports] (the settings are"},
      {"", {"QUORVELIN_COM2_IRQ=x"}, "QUORVELIN_COM2_IRQ: COM2.irq \"x\" is not an IRQ"},
      {"[drives]\nCC = /tmp\n", {}, "unknown setting \"CC\" in [drives]"},
      {"[drives]\nE = /no/such/dir\n", {}, "does not exist"},
      {"[fossil]\nresident = maybe\n", {}, "is not yes or no"},
      {"[console]\nlocal = termnal\n", {}, "\"termnal\" is not one of auto, terminal, none"},
      {"[colours]\nx = 1\n", {}, "door.ini:2: unknown setting \"x\" in [colours]"},
      {"[console]\nlocale = none\n",
       {},
       "(the settings are [drives] X, [ports] COMn, COMn.uart, COMn.pace, COMn.encoding"},
      {"[keys]\nthis line has no equals sign\n", {}, "door.ini:2: not a line of an INI file"},
      {"", {"QUORVELIN_ESCAPE_MS=1e3"}, "QUORVELIN_ESCAPE_MS: escape_ms"},
      {"",
       {"QUORVELIN_DRIVE_=/tmp"},
       "QUORVELIN_DRIVE_: unknown setting (the settings of this kind are QUORVELIN_DRIVE_X)"},
      {"",
       {"QUORVELIN_COM9=stdio"},
       "QUORVELIN_COM9: unknown setting (the settings of this kind are QUORVELIN_COMn, QUORVELIN_COMn_UART"},
      {"[board]\ncolour7 = 1\n", {}, "unknown setting \"colour7\" in [board]"},
      {"", {"QUORVELIN_CONFIG=/no/such.ini"}, "/no/such.ini: cannot be read"},
      {"", {"QUORVELIN_CONFIG=/dev/zero"}, "/dev/zero: is not a regular file"},
      {"", {"QUORVELIN_CONFIG=" + dir.MakeDir("ini.d")}, "ini.d: is not a regular file"},
      {"", {"QUORVELIN_CONFIG=" + fifo}, "fifo.ini: is not a regular file"},
      {"", {"QUORVELIN_CONFIG=" + dir.Write("big.ini", std::string(3 << 20, '\n'))}, "big.ini: is larger than 1 MiB"},
      {std::string("[keys]\n\0escape_ms = 5\n", 21), {}, "door.ini: has a NUL byte"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Load(c.ini, c.vars)) << c.ini;
    EXPECT_THAT(error, HasSubstr(c.message)) << c.ini;
  }
}

// The lines of text from the one that begins with first up to the line before the one for which
// ends is true.
template <typename Ends>
std::string Part(const std::string& text, std::string_view first, Ends ends) {
  std::string part;
  bool in = false;
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a line end runs to the end of the text; at then becomes size + 1, which
    // ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    // Tested only once inside the part, so the first line may itself satisfy ends, as the heading
    // of a manual section does.
    if (in && ends(line)) break;
    in = in || line.starts_with(first);
    if (in) part.append(line).append("\n");
    at = end + 1;
  }
  return part;
}

// A section of a manual page as man shows it: its heading up to the next heading.
std::string ManualSection(const std::string& page, std::string_view heading) {
  // Relies on man indenting the body of a section: a line that is not empty and starts in the
  // first column is the next heading.
  return Part(page, heading, [](std::string_view line) { return !line.empty() && line[0] != ' '; });
}

// A paragraph of --help: the line that begins with first up to the next empty line.
std::string HelpParagraph(std::string_view first) {
  return Part(HelpText(), first, [](std::string_view line) { return line.empty(); });
}

// The text under each "[section]" that begins a line, up to the next one.
std::map<std::string, std::string> SectionBlocks(const std::string& text) {
  std::map<std::string, std::string> blocks;
  // Points into the map, which is sound because inserting into a std::map does not move its
  // existing elements.
  std::string* current = nullptr;
  static const std::regex kSection(R"(^ *\[([a-z]+)\])");
  std::smatch match;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    // The section line itself goes into the block, so keys written beside the "[section]" are
    // found too. A section met again continues its earlier block.
    if (std::regex_search(line, match, kSection)) current = &blocks[match[1]];
    if (current != nullptr) current->append(line).append("\n");
    at = end + 1;
  }
  return blocks;
}

// Finds word as a whole name, with letters, digits, '_' and '.' counting as parts of names. "COMn"
// is thus not found in "COMn.uart", but it is in "COMn. " because a full stop before a space or
// the end of the text closes a sentence.
bool HasWord(const std::string& text, const std::string& word) {
  const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
  // The search goes on one character after a rejected place, since a longer name may come before
  // the wanted one.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || !part(text[at - 1])) &&
        (after == text.size() || !part(text[after]) ||
         (text[after] == '.' && (after + 1 == text.size() || text[after + 1] == ' '))))
      return true;
  }
  return false;
}

std::string RenderedManual(const std::string& page) {
  // The fixed width keeps the layout independent of the terminal. Standard error is joined to the
  // output, so the assertions that print the manual also show why man failed.
  return testkit::RunCommand("MANWIDTH=80 man -l " + page + " 2>&1").output;
}

// Whatever the program reads, quorvelin(1) and --help name: each variable in their environment
// part, each key of the file under its section; and they name no variable the program does not read.
TEST(Settings, TheManualAndTheHelpNameEveryOne) {
  const std::string manual = RenderedManual(QV_SOURCE_DIR "/doc/quorvelin.1");
  const std::string manualVariables = ManualSection(manual, "ENVIRONMENT");
  const std::string helpVariables = HelpParagraph("Environment");
  std::map<std::string, std::string> manualKeys = SectionBlocks(ManualSection(manual, "CONFIGURATION FILE"));
  std::map<std::string, std::string> helpKeys = SectionBlocks(HelpParagraph("Configuration file"));
  ASSERT_FALSE(manualVariables.empty()) << manual;
  ASSERT_FALSE(manualKeys.empty()) << manual;
  for (const Setting& setting : Settings()) {
    // An empty name means that the setting has no variable to look for.
    if (const std::string variable = ManualName(setting.variable); !variable.empty()) {
      EXPECT_TRUE(HasWord(manualVariables, variable)) << variable << " in quorvelin(1):\n" << manualVariables;
      EXPECT_TRUE(HasWord(helpVariables, variable)) << variable << " in --help:\n" << helpVariables;
    }
    // A setting without a section has no key in the file, so only its variable is checked.
    if (setting.section.empty()) continue;
    const std::string section(setting.section), key = ManualName(setting.key);
    // Indexing a section the manual lacks gives an empty block, in which no key is found, so a
    // missing section fails here too.
    EXPECT_TRUE(HasWord(manualKeys[section], key)) << "[" << section << "] " << key << " in quorvelin(1):\n"
                                                   << manualKeys[section];
    EXPECT_TRUE(HasWord(helpKeys[section], key)) << "[" << section << "] " << key << " in --help:\n"
                                                 << helpKeys[section];
  }
  // The last character must be a letter or digit, so an underscore at the end is not taken into
  // the name.
  static const std::regex kVariable("QUORVELIN_[A-Za-z0-9_]*[A-Za-z0-9]");
  for (const std::string& text : {manual, HelpText()})
    for (std::sregex_iterator it(text.begin(), text.end(), kVariable), end; it != end; ++it) {
      const std::string name = it->str();
      int index = 0;
      // A name counts as known if VariableSetting finds a setting for it or if it equals the form
      // the manual uses for one, such as QUORVELIN_COMn. The index is required by the call and not
      // used afterwards.
      bool known = VariableSetting(name, index) != nullptr;
      for (const Setting& setting : Settings()) known = known || ManualName(setting.variable) == name;
      EXPECT_TRUE(known) << name << " is named but not read";
    }
}

}  // namespace
}  // namespace qv::host
