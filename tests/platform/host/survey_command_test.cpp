// quorvelin check on boards with one fault each: the finding at its file, line and column, and
// the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

using ::testing::HasSubstr;

using Ran = testkit::CommandRun;

// The built door's command in dir, with none of the sysop's settings from this environment.
Ran Door(const std::string& dir, const std::string& arguments) {
  // Running inside dir makes the paths in the findings relative to the board. The arguments are
  // not quoted, so the shell splits them into words, and standard error is joined to the output so
  // that a failed expectation can print both.
  return testkit::RunCommand("cd '" + dir + "' && env -u VRXHOME -u QUORVELIN_CONFIG -u QUORVELIN_DROPFILE " +
                             QV_DOOR_PATH + " " + arguments + " 2>&1");
}

// One finding as check --json reports it. The strings keep their JSON escapes, so a quote in a
// message is still a backslash and a quote here.
struct Finding {
  std::string file;
  int line;
  int column;
  std::string severity;
  std::string message;
};

// Picks the findings out with a regular expression that expects the five keys in exactly this
// order and spacing. An object written in another way is passed over without an error, so callers
// compare the number of findings as well.
std::vector<Finding> FromJson(const std::string& json) {
  static const std::regex object(
      R"re(\{"file": "((?:[^"\\]|\\.)*)", "line": (\d+), "column": (\d+), "severity": "(\w+)", "message": "((?:[^"\\]|\\.)*)"\})re");
  std::vector<Finding> findings;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), object); it != std::sregex_iterator(); ++it)
    findings.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4], (*it)[5]});
  return findings;
}

// A small board that check finds nothing wrong with: two items, both forms of every screen.
const std::map<std::string, std::string> kCleanBoard = {
    {"quorvelin.ini", "[board]\nname = Test Board\n"},
    {"TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n\xFE\r\n2\r\n23\r\n7\r\n20\r\n60\r\n9\r\n9\r\n"},
    {"TOOLS/KVR_LX10.CF2", "Welcome to @BOARDNAME@\r\nNews\r\n"},
    {"TOOLS/KVR_LX10.ANS", "\x1b[0m\x1b[2J\x1b[1;1H\x1b[1;33mThe menu\r\n"},
    {"TOOLS/KVR_LX10.ASC", "\fThe menu\r\n"},
    {"TOOLS/BULL01.ANS", "\x1b[1;37mBulletin one\r\nPress a key\r\n"},
    {"TOOLS/BULL01.ASC", "Bulletin one\r\nPress a key\r\n"},
    {"TOOLS/BULL02.ANS", "\x1b[1;37mBulletin two\r\n"},
    {"TOOLS/BULL02.ASC", "Bulletin two\r\n"},
    {"TEXT/TIMEOUT.ANS", "\r\n\x1b[1;31mGone\r\n"},
    {"TEXT/TIMEOUT.ASC", "\r\nGone\r\n"},
    {"TEXT/LOCKOUT.ANS", "\x1b[1;31mLocked out\r\n"},
    {"TEXT/LOCKOUT.ASC", "Locked out\r\n"},
};

std::string Lines(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += "line " + std::to_string(k) + "\r\n";
  return text;
}

struct Expected {
  std::string file;
  int line;
  int column;
  std::string severity;
  std::string words;  // in the message
};

// A fault as a set of changes to the clean board, with the findings and the exit code it must lead
// to. In the table the exit code is 0 without findings, 1 with warnings only and 2 with an error.
struct BrokenBoard {
  std::string name;
  std::map<std::string, std::optional<std::string>> changes;  // a file's new content; none: removed
  std::string arguments;
  std::vector<Expected> findings;
  int exitCode;
};

// GoogleTest prints a parameter through this function instead of dumping its bytes. It is found by
// the parameter's type, so it has to stay in the same namespace as BrokenBoard.
void PrintTo(const BrokenBoard& board, std::ostream* out) { *out << board.name; }

// 7 characters and 121 zero bytes make the 128 bytes of a SAUCE record. The zeros are added as a
// counted string because a literal would end at the first of them.
std::string Sauce() { return "SAUCE00" + std::string(121, '\0'); }

// Lines and columns count from 1, and columns count the bytes of the file, escape sequences
// included. In "a move past the right edge" the first sequence is 7 bytes long, so the second is
// reported at column 8; it moves from column 70 by 20, to column 90. In "the art says its node"
// the form feed is column 1, so "node" is at column 13. Words with a quote or backslash in them
// are written as JSON escapes them, since FromJson does not undo that.
const BrokenBoard kBrokenBoards[] = {
    {"clean", {}, "", {}, 0},
    {"a bulletin without its plain form",
     {{"TOOLS/BULL02.ASC", std::nullopt}},
     "",
     {{"TOOLS/BULL02.ASC", 0, 0, "error", "plain form is missing"}},
     2},
    {"no time-out screen at all",
     {{"TEXT/TIMEOUT.ANS", std::nullopt}, {"TEXT/TIMEOUT.ASC", std::nullopt}},
     "",
     {{"TEXT/TIMEOUT.ANS", 0, 0, "error", "the time-out screen is missing"}},
     2},
    {"the menu's items file missing",
     {{"TOOLS/KVR_LX10.CF2", std::nullopt}},
     "",
     {{"TOOLS/KVR_LX10.CF2", 0, 0, "error", "run-time error 2 ("}},
     2},
    {"items drawn past the right edge",
     {{"TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n\xFE\r\n2\r\n85\r\n7\r\n20\r\n60\r\n9\r\n9\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF1", 5, 1, "error", "column 85, row 9, outside the 80x25 screen"}},
     2},
    {"a marker past the right edge",
     {{"TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n\xFE\r\n2\r\n23\r\n7\r\n90\r\n60\r\n9\r\n9\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF1", 7, 1, "error", "the left marker is at column 90"}},
     2},
    {"a configuration error",
     {{"quorvelin.ini", "[board]\nport_driver = modem\n"}},
     "",
     {{"quorvelin.ini", 2, 1, "error", "port_driver \\\"modem\\\""}},
     2},
    {"a drop file that is none",
     {{"drop/DOOR32.SYS", "2\r\n"}},
     "--dropfile=drop/DOOR32.SYS",
     {{"drop/DOOR32.SYS", 0, 0, "error", "not a DOOR32.SYS file"}},
     2},
    {"a drop file whose name gives no kind, which the door refuses",
     {{"drop/node7.drop", "2\r\n-1\r\n"}},
     "--dropfile=drop/node7.drop",
     {{"drop/node7.drop", 0, 0, "error", "the kind of drop file is not in its name"}},
     2},
    {"the door arguments pick a bulletin that is missing",
     {{"TOOLS/BULL02.ANS", std::nullopt}, {"TOOLS/BULL02.ASC", std::nullopt}},
     "--door-args=2",
     {{"TOOLS/BULL02.ANS", 0, 0, "error", "bulletin 2 (the door arguments) is missing"}},
     2},
    {"24 lines ending in a line end",
     {{"TOOLS/BULL01.ANS", Lines(24)}},
     "",
     {{"TOOLS/BULL01.ANS", 24, 8, "warning", "an 80x24 caller's screen scrolls one row"}},
     1},
    {"26 lines",
     {{"TOOLS/BULL01.ASC", Lines(26)}},
     "",
     {{"TOOLS/BULL01.ASC", 24, 8, "warning", "80x24 caller"},
      {"TOOLS/BULL01.ASC", 25, 8, "warning", "scrolls the screen on an 80x25 caller"}},
     1},
    {"a last line without its line end still ends one",
     {{"TOOLS/BULL01.ASC", Lines(23) + "the end"}},
     "",
     {{"TOOLS/BULL01.ASC", 24, 8, "warning", "80x24 caller"}},
     1},
    {"ESC[m", {{"TOOLS/BULL01.ANS", "ab\x1b[mc\r\n"}}, "", {{"TOOLS/BULL01.ANS", 1, 3, "warning", "turns bold on"}}, 1},
    {"a colour of 256",
     {{"TOOLS/BULL01.ANS", "\x1b[0m\r\n  \x1b[38;5;196mred\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 2, 3, "warning", "reads the 5 as blink on"}},
     1},
    {"a bright colour of a terminal",
     {{"TOOLS/BULL01.ANS", "\x1b[92mgreen\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 1, 1, "warning", "bright green"}},
     1},
    {"bold off", {{"TOOLS/BULL01.ANS", "\x1b[1mA\x1b[22mB\r\n"}}, "", {{"TOOLS/BULL01.ANS", 1, 6, "warning", "22"}}, 1},
    {"a sixth parameter",
     {{"TOOLS/BULL01.ANS", "\x1b[0;1;5;7;33;44mX\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 1, 1, "warning", "breaks this sequence off"}},
     1},
    {"a move past the right edge",
     {{"TOOLS/BULL01.ANS", "\x1b[1;70H\x1b[20CX\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 1, 8, "warning", "past the right edge (to column 90, row 1)"}},
     1},
    {"a move past the bottom edge",
     {{"TOOLS/BULL01.ANS", "x\r\n\x1b[30;1HX\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 2, 1, "warning", "past the bottom edge"}},
     1},
    {"a TAB", {{"TOOLS/BULL01.ASC", "Name\tValue\r\n"}}, "", {{"TOOLS/BULL01.ASC", 1, 5, "warning", "column 9"}}, 1},
    {"ESC[K after the first column",
     {{"TOOLS/BULL01.ANS", "Title\x1b[K\r\n\x1b[K\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 1, 6, "warning", "clears the whole row"}},
     1},
    {"a sequence the sysop's screen does not know",
     {{"TOOLS/BULL01.ANS", "x\x1b[6n\r\n"}},
     "",
     {{"TOOLS/BULL01.ANS", 1, 2, "warning", "does not know"}},
     1},
    {"UTF-8 text",
     {{"TOOLS/BULL01.ASC", "Rules\r\n  \xE2\x94\x80\xE2\x94\x80 caf\xC3\xA9\r\n"}},
     "",
     {{"TOOLS/BULL01.ASC", 2, 3, "warning", "looks like UTF-8"}},
     1},
    {"a pipe code in a display file",
     {{"TOOLS/BULL02.ANS", "Hello |15you\r\n"}},
     "",
     {{"TOOLS/BULL02.ANS", 1, 7, "warning", "\\\"|15\\\" shows as it stands"}},
     1},
    {"a SAUCE record the door shows",
     {{"TOOLS/BULL01.ASC", "One\r\n" + Sauce()}},
     "",
     {{"TOOLS/BULL01.ASC", 2, 1, "warning", "SAUCE record"}},
     1},
    {"a SAUCE record after a SUB", {{"TOOLS/BULL01.ASC", "One\r\n\x1A" + Sauce()}}, "", {}, 0},
    {"a SUB that cuts a screen short",
     {{"TOOLS/BULL01.ASC", "One\r\n\x1ATwo\r\n"}},
     "",
     {{"TOOLS/BULL01.ASC", 2, 1, "warning", "never shows the 5 bytes"}},
     1},
    {"two items with the same screen",
     {{"TOOLS/BULL02.ASC", "Bulletin one\r\nPress a key\r\n"}},
     "",
     {{"TOOLS/BULL02.ASC", 1, 1, "warning", "the same screen as C:\\\\TOOLS\\\\BULL01.ASC"}},
     1},
    {"the art says its node",
     {{"TOOLS/KVR_LX10.ASC", "\fThe menu   node 1\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.ASC", 1, 13, "warning", "@NODENR@"}},
     1},
    {"a screen of the board's nodes", {{"TOOLS/BULL02.ASC", "Node 1  up\r\nNode 2  down\r\n"}}, "", {}, 0},
    {"the art names the sysop",
     {{"TOOLS/KVR_LX10.ASC", "\fThe menu, sysop: Mara Quill\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.ASC", 1, 12, "warning", "@SYSOP@"}},
     1},
    {"a menu screen that does not clear",
     {{"TOOLS/KVR_LX10.ANS", "\x1b[1;1HThe menu\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.ANS", 1, 7, "warning", "draws before it clears"}},
     1},
    {"pipe and @ codes the output engine does not take",
     {{"TOOLS/KVR_LX10.CF2", "A|16B @XA0\r\n@X0F @USERNAME@ |7\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF2", 1, 2, "warning", "removes"},
      {"TOOLS/KVR_LX10.CF2", 1, 7, "warning", "no @X code"},
      {"TOOLS/KVR_LX10.CF2", 2, 17, "warning", "no pipe code"},
      {"TOOLS/KVR_LX10.CF2", 2, 6, "warning", "\\\"@USERNAME@\\\" is not filled in"}},
     1},
    {"a macro the door does not know",
     {{"TOOLS/KVR_LX10.CF2", "Hi @USERNAM@\r\nNews\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF2", 1, 4, "warning", "no macro the door knows"}},
     1},
    {"an item longer than 25 characters",
     {{"TOOLS/KVR_LX10.CF2", "An item text of thirty chars\r\nNews\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF2", 1, 26, "warning", "its first 25"}},
     1},
    {"a number with a blank after it",
     {{"TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n\xFE\r\n2\r\n23\r\n7\r\n20\r\n60 \r\n9\r\n9\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF1", 8, 1, "warning", "no number the door reads"}},
     1},
    {"a switch the door ends on",
     {},
     "-N12",
     {{"", 0, 0, "error", "ends at its start with exit code 2: ZiNDOR 2.66: Abnormal termination."}},
     2},
    {"an item on a row without a bulletin",
     {{"TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n\xFE\r\n1\r\n23\r\n17\r\n20\r\n60\r\n19\r\n19\r\n"}},
     "",
     {{"TOOLS/KVR_LX10.CF2", 1, 1, "warning", "row 19, which opens no bulletin"}},
     1},
};

// The fixture is empty and only carries the parameter. Its tests are listed under
// Boards/BoardCheck, apart from the plain BoardCheck tests further down.
class BoardCheck : public ::testing::TestWithParam<BrokenBoard> {};

// Builds a fresh board for each row of the table, runs check on it and compares the whole result.
// Equal counts together with a match for every expected finding mean that an extra or repeated
// finding fails the test too.
TEST_P(BoardCheck, FindsEachFaultOnceWhereItIs) {
  const BrokenBoard& board = GetParam();
  testkit::TempDir dir;
  for (const auto& [path, content] : kCleanBoard) dir.Write(path, content);
  // The changes go on top of the clean board, so they must come second: one may replace a file,
  // add one such as a drop file, or remove one.
  for (const auto& [path, content] : board.changes) {
    if (content) {
      dir.Write(path, *content);
    } else {
      std::filesystem::remove(dir / path);
    }
  }
  const Ran run = Door(dir.path().string(), "check --json " + board.arguments);
  const std::vector<Finding> findings = FromJson(run.output);
  EXPECT_EQ(run.exitCode, board.exitCode) << run.output;
  // Ends the test on a wrong count and prints the output, since the search below would not notice
  // a finding too many.
  ASSERT_EQ(findings.size(), board.findings.size()) << run.output;
  for (const Expected& expected : board.findings) {
    bool found = false;
    for (const Finding& f : findings)
      found = found || (f.file == expected.file && f.line == expected.line && f.column == expected.column &&
                        f.severity == expected.severity && f.message.find(expected.words) != std::string::npos);
    EXPECT_TRUE(found) << expected.file << ":" << expected.line << ":" << expected.column << " " << expected.words
                       << " in\n"
                       << run.output;
  }
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore: "ESC[m" turns into "ESC_m". Names have to be unique after that, so two rows must
// differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Boards, BoardCheck, ::testing::ValuesIn(kBrokenBoards),
                         [](const ::testing::TestParamInfo<BrokenBoard>& param) {
                           std::string name;
                           // The cast is needed because isalnum is undefined for a negative char.
                           for (char c : param.param.name)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(BoardCheck, SaysEachFindingAsACompilerDoesAndCountsThem) {
  testkit::TempDir dir;
  for (const auto& [path, content] : kCleanBoard) dir.Write(path, content);
  // One warning and one error on the same board: 24 line ends scroll an 80x24 screen, and the
  // second bulletin loses its plain form.
  dir.Write("TOOLS/BULL01.ASC", Lines(24));
  std::filesystem::remove(dir / "TOOLS/BULL02.ASC");
  const Ran run = Door(dir.path().string(), "check");
  // The error decides the exit code, although there is a warning as well.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.output, HasSubstr("TOOLS/BULL01.ASC:24:8: warning: the line end here takes the cursor to row 25"));
  // A finding about a whole file is printed without line and column; the warning above has both.
  EXPECT_THAT(run.output, HasSubstr("TOOLS/BULL02.ASC: error: bulletin 2 (item 2): the plain form is missing"));
  EXPECT_THAT(run.output, HasSubstr("quorvelin check: 1 error, 1 warning\n"));
  // The board named on the command line: the files under it as given.
  const Ran named = Door(dir.path().parent_path().string(), "check " + dir.path().filename().string());
  // Started from the parent directory with the board's name as argument, so the paths in the
  // findings begin with that name.
  EXPECT_THAT(named.output, HasSubstr(dir.path().filename().string() + "/TOOLS/BULL02.ASC: error:"));
}

// preview draws each screen of a session: in the terminal by default, and on the page an 80x24
// caller's view beside the sysop's screen where the two differ.
TEST(BoardPreview, DrawsTheSessionsScreensAndAnEightyByTwentyFourCallersWhereItDiffers) {
  testkit::TempDir dir;
  for (const auto& [path, content] : kCleanBoard) dir.Write(path, content);
  // The clean board has two items; choosing the second leaves out the menu picture of the first,
  // which is checked below.
  const Ran shown = Door(dir.path().string(), "preview --item 2");
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_THAT(shown.output, HasSubstr("-- menu-02: the menu, the marker on item 2 (News) --\n"));
  EXPECT_THAT(shown.output, HasSubstr("-- bull02: bulletin 2, as item 2 opens it --\nBulletin two"));
  EXPECT_THAT(shown.output, ::testing::Not(HasSubstr("menu-01")));

  // A bulletin of 24 lines scrolls an 80x24 caller one row: its first line is gone there.
  dir.Write("TOOLS/BULL01.ASC", "first line\r\n" + Lines(23));
  // "first line" and 23 more give 24 line ends. The last takes the cursor to row 25, which a
  // 25-row screen still has and a 24-row one must scroll for. Both forms get the same text, so the
  // result does not depend on which one is drawn.
  dir.Write("TOOLS/BULL01.ANS", "first line\r\n" + Lines(23));
  const Ran page = Door(dir.path().string(), "preview --html html --png png --rows 24");
  EXPECT_EQ(page.exitCode, 0) << page.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "html/bull01-80x24.png"));
  // The second bulletin is a single line and looks the same on both screens, so it gets no view of
  // its own.
  EXPECT_FALSE(std::filesystem::exists(dir / "html/bull02-80x24.png"));
  // 80 columns at 8 pixels and 24 rows at 16 pixels give 640 by 384.
  EXPECT_THAT(dir.Read("html/index.html"), HasSubstr("<img src=\"bull01-80x24.png\" width=\"640\" height=\"384\""));
  // The pictures of --png are the caller's rows: the same as the page's 80x24 view.
  EXPECT_EQ(dir.Read("png/bull01.png"), dir.Read("html/bull01-80x24.png"));
  // The page's main picture still has its first line. Without this difference the equality above
  // could hold even if the number of rows had no effect.
  EXPECT_NE(dir.Read("html/bull01.png"), dir.Read("html/bull01-80x24.png"));
}

// The pictures' directory is made as deep as it is missing; a file in its way is said.
TEST(BoardPreview, MakesThePicturesDirectoryAsDeepAsItIsMissing) {
  testkit::TempDir dir;
  for (const auto& [path, content] : kCleanBoard) dir.Write(path, content);
  // Neither "out" nor "pictures" exists yet, so two levels have to be made.
  const Ran made = Door(dir.path().string(), "preview --png out/pictures");
  EXPECT_EQ(made.exitCode, 0) << made.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "out/pictures/bull01.png"));
  // A regular file where a directory is needed: nothing can be made below it, and the system's
  // reason appears in the message.
  dir.Write("taken", "a file");
  const Ran refused = Door(dir.path().string(), "preview --png taken/pictures");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.output, HasSubstr("taken/pictures: cannot be the pictures' directory: Not a directory"));
}

// A board that cannot be opened counts as an error: exit code 2, the same as for a fault within a
// board, with a message that starts with the name as it was given.
TEST(BoardCheck, RefusesABoardThatIsNoDirectory) {
  testkit::TempDir dir;
  const Ran run = Door(dir.path().string(), "check no-such-board");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.output, HasSubstr("no-such-board: error: cannot be the board"));
}

}  // namespace
}  // namespace qv::host
