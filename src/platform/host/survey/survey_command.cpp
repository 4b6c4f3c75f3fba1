/*
 * Carries out `quorvelin check` and `quorvelin preview`. RunSurveyCommand parses the arguments,
 * Prepare enters the board's directory and gathers configuration and caller, a headless survey
 * collects findings, and Check prints them or Preview draws the screens. What fails in Prepare
 * becomes a finding too, so check reports it in the same form. Prepare changes the current
 * directory of the process for good: paths meant from the sysop's directory are made absolute
 * before that, and FileNames puts the board's name back in front of relative ones it returns.
 */
#include "platform/host/survey/survey_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/host/board/config.h"
#include "platform/host/board/dos_files.h"
#include "platform/host/board/foreign_drop_file.h"
#include "platform/host/console/final_screen.h"
#include "platform/host/messages.h"
#include "platform/host/survey/findings_report.h"
#include "platform/host/survey/preview_page.h"
#include "platform/host/survey/screen_image.h"
#include "platform/host/survey/virtual_time.h"
#include "platform/machine/machine.h"

namespace qv::host {
namespace {

constexpr char kCheck[] = "check";
constexpr char kPreview[] = "preview";
constexpr int kCallerRows = 24;

// The caller of a look at a board without a drop file: a local caller with ANSI and an hour, as
// DOOR32.SYS says it (the Quick start's).
constexpr char kLookingCaller[] = "0\r\n0\r\n0\r\nlocal\r\n1\r\nSysop\r\nsysop\r\n100\r\n60\r\n1\r\n1\r\n";

// Empty pngDir and htmlDir mean not asked for, and with both empty the screens go to the terminal.
// Item 0 stands for every screen.
struct Command {
  std::string verb;
  std::string board;  // as given; empty: the current directory
  bool json = false;
  int item = 0;
  std::string pngDir, htmlDir;
  int rows = 25;
  std::vector<std::string> hostArguments;
};

std::string Usage(const std::string& verb) {
  if (verb == kCheck)
    return "Usage: quorvelin check [BOARD] [--json] [HOST OPTIONS] [SWITCHES]\n"
           "Reports what a session would do wrong with the board's files, as FILE:LINE:COLUMN: error|warning:\n"
           "text. BOARD is the door's directory (default: the current one); the host options (--dropfile,\n"
           "--door-args, --node) and switches are the door's. Exit code 0 clean, 1 warnings, 2 errors.\n";
  return "Usage: quorvelin preview [BOARD] [--item N] [--png DIR] [--html DIR] [--columns 80] [--rows 25|24]\n"
         "                         [HOST OPTIONS] [SWITCHES]\n"
         "Draws every screen a session shows on the board (in the terminal, or as PNG pictures in DIR, or an\n"
         "HTML page of them all with an 80x24 caller's view where it differs), the time frozen.\n";
}

// The whole text must be the number: 12 passes, while 12x, an empty text or a value too big for
// int does not. A minus sign is accepted, so callers test the range themselves.
bool NumberOf(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits the arguments between this command and the door. Only the first one after the verb can be
// the board, and only if it does not begin with a dash; what this verb does not know goes to
// hostArguments for ParseHostOptions to judge.
bool Parse(const std::vector<std::string>& arguments, Command& c, std::string& error) {
  c.verb = arguments[0];
  std::size_t i = 1;
  if (i < arguments.size() && !arguments[i].starts_with("-")) c.board = arguments[i++];
  for (; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Both spellings end up the same: --item=3 is split here into --item and 3, while --item 3
    // takes its value from the next argument further down.
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const bool ours = c.verb == kCheck ? name == "--json"
                                       : name == "--item" || name == "--png" || name == "--html" ||
                                             name == "--columns" || name == "--rows";
    if (!ours) {
      // The argument as it was typed, with any =value still on it.
      c.hostArguments.push_back(arguments[i]);
      continue;
    }
    if (name != "--json" && !value) {
      if (i + 1 == arguments.size()) {
        error = name + ": needs a value";
        return false;
      }
      value = arguments[++i];
    }
    int number = 0;
    // The last branch needs no test of the name, as --rows is the one left by then.
    if (name == "--json") {
      c.json = true;
    } else if (name == "--png" || name == "--html") {
      (name == "--png" ? c.pngDir : c.htmlDir) = *value;
      if (value->empty()) {
        error = name + ": needs a directory";
        return false;
      }
    } else if (name == "--item") {
      if (!NumberOf(*value, c.item) || c.item < 1) {
        error = "--item=" + *value + ": not an item number (1 to 13)";
        return false;
      }
    } else if (name == "--columns") {
      if (!NumberOf(*value, number) || number != 80) {
        error = "--columns=" + *value + ": the door's screen is 80 columns wide";
        return false;
      }
    } else if (!NumberOf(*value, c.rows) || (c.rows != 25 && c.rows != kCallerRows)) {
      error = "--rows=" + *value + ": 25 (the sysop's screen) or 24 (an 80x24 caller)";
      return false;
    }
  }
  return true;
}

std::string Absolute(const std::string& path) {
  // An empty path stays empty, because it means that the option was not given.
  if (path.empty() || path.front() == '/') return path;
  std::string cwd(4096, '\0');
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  // Cuts the buffer to the text that getcwd ended with a zero byte.
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + "/" + path;
}

// A message of the configuration or the drop file ("FILE:LINE: text", "FILE: text") as a finding.
Reported FromMessage(const std::string& message) {
  // The answer when no file can be split off: the whole message as an error without a file. Text
  // with a space before its first colon and blank counts as such a message, not as a file name.
  Reported r{"", 0, 0, FindingSeverity::kError, message};
  const std::size_t colon = message.find(": ");
  if (colon == std::string::npos || message.substr(0, colon).find(' ') != std::string::npos) return r;
  r.file = message.substr(0, colon);
  r.text = message.substr(colon + 2);
  if (const std::size_t at = r.file.rfind(':'); at != std::string::npos) {
    int line = 0;
    if (NumberOf(std::string_view(r.file).substr(at + 1), line) && line > 0) {
      r.line = static_cast<uint32_t>(line);
      r.column = 1;
      r.file.resize(at);
    }
  }
  if (r.text.starts_with("line ")) {
    const std::size_t end = r.text.find(": ");
    int line = 0;
    if (end != std::string::npos && NumberOf(std::string_view(r.text).substr(5, end - 5), line) && line > 0) {
      r.line = static_cast<uint32_t>(line);
      r.column = 1;
      r.text.erase(0, end + 2);
    }
  }
  return r;
}

// Everything a look at the board needs before the door runs: the configuration and the caller.
struct Board {
  Config config;
  HostOptions options;
  // None when the environment has VRXHOME and no drop file was named; the door then reads its own
  // host files.
  std::optional<CallRecords> records;
};

// The order matters: the drop file's path is made absolute before chdir, and the configuration is
// loaded after it, with the board as the current directory. Each return of false leaves exactly
// one new error in findings, which RunSurveyCommand relies on.
bool Prepare(const Command& c, const char* const* environment, const SurveyDoor& door, Board& b,
             std::vector<Reported>& findings) {
  std::string error;
  if (!ParseHostOptions(c.hostArguments, environment, b.options, error)) {
    findings.push_back(FromMessage(error));
    return false;
  }
  // A board named on the command line is where the door runs: a drop file named relative to
  // where the sysop is stays the same file.
  if (!c.board.empty()) b.options.dropFile = Absolute(b.options.dropFile);
  if (!c.board.empty() && chdir(c.board.c_str()) != 0) {
    findings.push_back(
        {c.board, 0, 0, FindingSeverity::kError, std::string("cannot be the board: ") + std::strerror(errno)});
    return false;
  }
  if (!LoadConfig(environment, b.config, error)) {
    findings.push_back(FromMessage(error));
    return false;
  }
  std::string text;
  // A copy, so that the name and format of the built-in caller, set below, do not change the
  // options as parsed.
  HostOptions looking = b.options;
  if (!b.options.dropFile.empty()) {
    if (!ReadForeignDropFile(b.options.dropFile, text, error)) {
      findings.push_back(FromMessage(error));
      return false;
    }
    if (!looking.format) {  // as the door refuses it
      findings.push_back(FromMessage(UnknownKindError(b.options.dropFile)));
      return false;
    }
  } else {
    bool ownFiles = false;
    // A null environment is taken as an empty one.
    for (const char* const* entry = environment; entry && *entry; ++entry)
      ownFiles = ownFiles || ValueOf(*entry, "VRXHOME").has_value();
    if (ownFiles) return true;  // the door's own host files, as the door reads them
    text = kLookingCaller;
    looking.dropFile = "DOOR32.SYS";
    looking.format = DropFormat::kDoor32;
  }
  CallRecords records;
  // Turns the text, from a real drop file or the built-in caller, into the node's files that the
  // software PC serves from memory.
  if (!door.records(text, looking, b.config.board, records, error)) {
    findings.push_back(FromMessage(error));
    return false;
  }
  b.records = std::move(records);
  return true;
}

// The sysop's name of a file the door names: its Linux path, under the board as it was given.
class FileNames {
 public:
  // The board "games" becomes the prefix "games/", while "." and an empty name give no prefix, so
  // files of the current directory print bare.
  FileNames(const Config& config, std::string board) : dos_(clock_, config.drives), board_(std::move(board)) {
    if (board_ == ".") board_.clear();
    if (!board_.empty() && board_.back() != '/') board_ += '/';
  }
  std::string operator()(const std::string& dosName) {
    if (dosName.empty()) return dosName;
    std::string path;
    // Only the path is looked at, not the result; if none comes back, the DOS name itself is
    // shown.
    dos_.Resolve(dosName, path);
    if (path.empty()) return dosName;
    // With the board "games", "./MENU.TXT" becomes "games/MENU.TXT"; an absolute path is returned
    // unchanged.
    if (path.starts_with("./")) path.erase(0, 2);
    return path.front() == '/' ? path : board_ + path;
  }

 private:
  VirtualClock clock_;
  LinuxDos dos_;
  std::string board_;
};

// Each directory of the path that is missing, as mkdir -p makes them (the umask gives their
// mode). Not std::filesystem: it brings the C++ library's locales into the program, whose
// relocated tables every idle door would then hold (about 20 KiB each).
bool MakeDirectory(const std::string& dir, std::string& error) {
  int failed = 0;
  // The search starts at 1 to step over a leading slash: /tmp/a/b tries /tmp, then /tmp/a, and at
  // npos the whole path, after which the loop ends.
  for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    if (mkdir(dir.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST) failed = errno;
    if (failed != 0 || at == std::string::npos) break;
  }
  struct stat st {};
  // EEXIST is also what mkdir says when a plain file has the name, so the kind is looked up at the
  // end.
  if (failed == 0 && stat(dir.c_str(), &st) != 0) failed = errno;
  if (failed == 0 && S_ISDIR(st.st_mode)) return true;
  error = dir + ": cannot be the pictures' directory: " + (failed != 0 ? std::strerror(failed) : "not a directory");
  return false;
}

// The exit code follows the worst finding: 2 with an error among them, 1 with only warnings, 0
// with none.
int Check(const Command& c, const std::vector<Reported>& findings) {
  const std::string out = c.json ? FindingsJson(findings) : FindingLines(findings);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Left out with --json, so that standard output holds nothing but the array.
  if (!c.json) std::printf("quorvelin check: %s\n", FindingsCount(findings).c_str());
  bool errors = false;
  for (const Reported& f : findings) errors = errors || f.severity == FindingSeverity::kError;
  return errors ? 2 : findings.empty() ? 0 : 1;
}

// Prints a screen into the terminal: a title line, then its rows in colour when it is one.
void PrintScreen(const ScreenCapture& shot) {
  // A machine that runs nothing: PrintFinalScreen takes a text screen, so the captured cells are
  // loaded into one.
  VirtualClock clock;
  VirtualWait wait(clock);
  Machine viewer(clock, wait);
  for (int row = 0; row < shot.rows; ++row)
    for (int column = 0; column < TextScreen::kColumns; ++column)
      viewer.screen().LoadCell(
          column, row,
          shot.cells[static_cast<std::size_t>(row) * TextScreen::kColumns + static_cast<std::size_t>(column)]);
  const bool terminal = isatty(1) != 0;
  std::string title = "-- " + shot.name + ": " + shot.title + " --";
  std::printf("%s%s%s\n", terminal ? "\x1b[1m" : "", title.c_str(), terminal ? "\x1b[0m" : "");
  // The rows go to descriptor 1 and not through stdout, so the title has to leave the buffer first
  // or it could come after them.
  std::fflush(stdout);
  PrintFinalScreen(1, viewer.screen(), terminal ? 16 : 0, true);
}

// The note depends on endedEarly alone: a screen that is meant to come at the session's end also
// has an exit code, but needs no explanation.
std::string EndNote(const ScreenCapture& shot) {
  return shot.endedEarly ? "(the session ended first, with exit code " + std::to_string(shot.exitCode) +
                               "; this is its last screen)"
                         : "";
}

// Draws the chosen screens to the terminal, as PNG files, or as a page with pictures. The font and
// the directories are settled before the first session runs, so a failure there costs no drawing.
// A failed write ends the command with 1 and leaves the files written so far.
int Preview(const Command& c, const Board& b, const SurveyDoor& door, BoardSurvey& survey,
            const std::vector<Reported>& findings) {
  std::vector<SurveyScreen> screens = survey.screens;
  // A session that ends at its start has no screens to walk through, so a single one replaces the
  // list: no keys, and atEnd set so that Capture takes what is left when the session returns.
  if (survey.endedAtStart >= 0) screens = {SurveyScreen{"start", "what the door shows at its start", {}, true, 0}};
  if (c.item > 0) {
    std::erase_if(screens, [&](const SurveyScreen& s) { return s.item != c.item; });
    if (screens.empty()) {
      Tell("preview: --item=" + std::to_string(c.item) + ": the menu has no such item");
      return 1;
    }
  }
  if (!findings.empty()) Tell("preview: " + FindingsCount(findings) + " on this board: quorvelin check tells them");
  std::optional<TextFont> font;
  std::string error;
  if (!c.pngDir.empty() || !c.htmlDir.empty()) {
    font = TextFont::Load(kVgaFontFile, error);
    if (!font) {
      Tell("preview: " + error + " (the VGA font of the console-data package)");
      return 1;
    }
    for (const std::string& dir : {c.pngDir, c.htmlDir})
      if (!dir.empty() && !MakeDirectory(dir, error)) {
        Tell("preview: " + error);
        return 1;
      }
  }
  auto setup = [&](int rows) {
    return HeadlessBoard(HeadlessSetup{b.config.drives, b.options.doorParameters, b.records, rows});
  };
  const HeadlessBoard asAsked = setup(c.rows), sysop = setup(25), caller = setup(kCallerRows);
  std::vector<PageScreen> page;
  // Uses the font without a test, so it may be called only when a picture directory was given; the
  // font is not loaded otherwise.
  auto write = [&](const std::string& path, const ScreenCapture& shot) {
    if (WritePng(path, DrawCells(*font, shot.cells, shot.rows), error)) return true;
    Tell("preview: " + error);
    return false;
  };
  for (const SurveyScreen& screen : screens) {
    const ScreenCapture shot = asAsked.Capture(screen, door.session);
    if (c.pngDir.empty() && c.htmlDir.empty()) PrintScreen(shot);
    if (!c.pngDir.empty() && !write(c.pngDir + "/" + screen.name + ".png", shot)) return 1;
    if (c.htmlDir.empty()) continue;
    // The page needs both sizes whatever --rows says. The capture already made serves for one of
    // them, and the session runs again for the other.
    const ScreenCapture whole = c.rows == 25 ? shot : sysop.Capture(screen, door.session);
    const ScreenCapture callers = c.rows == kCallerRows ? shot : caller.Capture(screen, door.session);
    // The shorter screen leads the comparison: its 24 * 80 = 1920 cells are held against the first
    // 1920 of the sysop's 2000, so row 25 plays no part.
    const bool differs = !std::equal(callers.cells.begin(), callers.cells.end(), whole.cells.begin());
    // The caller's picture is named without its directory, because index.html lies beside it.
    PageScreen shown{screen.name, screen.title, differs ? screen.name + "-80x24.png" : "", EndNote(whole)};
    if (!write(c.htmlDir + "/" + screen.name + ".png", whole)) return 1;
    if (differs && !write(c.htmlDir + "/" + shown.caller, callers)) return 1;
    page.push_back(std::move(shown));
  }
  if (!c.htmlDir.empty()) {
    // With the 8x16 font the pictures are 640x400, and the caller's 640x384.
    const std::string html =
        PreviewPage(c.board.empty() ? "the board" : c.board, page, findings, TextScreen::kColumns * font->width(),
                    25 * font->height(), kCallerRows * font->height());
    const std::string path = c.htmlDir + "/index.html";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(html.data(), 1, html.size(), file) == html.size();
    // fclose stands before the test of written so that the file is closed after a short write as
    // well. Its own failure counts, since buffered data may reach the disk only then.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
      Tell("preview: " + path + ": cannot be written");
      return 1;
    }
  }
  if (!c.pngDir.empty() || !c.htmlDir.empty())
    std::printf("quorvelin preview: %zu screens drawn into %s\n", screens.size(),
                (!c.htmlDir.empty() ? c.htmlDir + "/index.html" : c.pngDir).c_str());
  return 0;
}

}  // namespace

// The first argument must be there, as it is the verb; any verb other than check is handled as
// preview.
int RunSurveyCommand(const std::vector<std::string>& arguments, const char* const* environment,
                     const SurveyDoor& door) {
  Command c;
  std::string error;
  // A failure before the survey gives check its code for errors, and preview 1.
  const int failed = arguments[0] == kCheck ? 2 : 1;
  if (!Parse(arguments, c, error)) {
    Tell(c.verb + ": " + error);
    std::fputs(Usage(c.verb).c_str(), stderr);
    return failed;
  }
  // Parse knows no --help and passes it on with the host options; it is answered here, before the
  // board is touched.
  for (const std::string& argument : c.hostArguments)
    if (argument == "--help") {
      std::fputs(Usage(c.verb).c_str(), stdout);
      return 0;
    }
  // This has to come before Prepare, whose chdir would otherwise move relative picture directories
  // into the board.
  c.pngDir = Absolute(c.pngDir);
  c.htmlDir = Absolute(c.htmlDir);
  Board b;
  std::vector<Reported> findings;
  if (!Prepare(c, environment, door, b, findings)) {
    if (c.verb == kCheck) return Check(c, findings);
    std::string lines = FindingLines(findings);
    // Takes off the last line end. The string cannot be empty, since a failed Prepare has left a
    // finding.
    lines.pop_back();
    Tell("preview: " + lines);
    return failed;
  }
  std::vector<std::string> events;
  // The survey uses 25 rows even under --rows=24, which affects only the drawing.
  BoardSurvey survey = HeadlessBoard(HeadlessSetup{b.config.drives, b.options.doorParameters, b.records, 25})
                           .Survey(door.survey, events);
  FileNames names(b.config, c.board);
  for (const BoardFinding& finding : survey.findings) findings.push_back(FromDoor(finding, names(finding.file)));
  if (survey.endedAtStart >= 0) {
    BoardFinding ended{"", 0, 0, FindingSeverity::kError,
                       "the session ends at its start with exit code " + std::to_string(survey.endedAtStart)};
    // The last event told before the end is added, as the nearest thing to a reason.
    if (!events.empty()) ended.text += ": " + events.back();
    findings.push_back(FromDoor(ended, ""));
  }
  return c.verb == kCheck ? Check(c, findings) : Preview(c, b, door, survey, findings);
}

}  // namespace qv::host
