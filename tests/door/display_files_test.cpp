/*
 * Checks how DisplayFile puts a file on the caller's line: which file a name leads to, how bytes
 * and line ends go out, and when the More prompt stops it. Each test writes files under pc.dir,
 * which the door sees as drive C:, runs DisplayFile directly or through Show, then looks at
 * line.sent or, for the bell, at the screen's beep count. line.sent grows across calls, so a test
 * clears it before each further display. Answers to prompts are queued on the line before the
 * call.
 */
#include "door/display_files.h"

#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;

class DisplayFileTest : public DoorTest {
 protected:
  void SetUp() override { Remote(false); }
  void Show(const char* name, bool paged = false) { DisplayFile(name, paged); }
  // The search resumes one byte past each hit, so overlapping matches would count too; the parts
  // counted here cannot overlap themselves.
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }
};

TEST_F(DisplayFileTest, ChoosesTheVariantByAnsi) {
  struct Case {
    bool ans, asc, ansi;
    std::string expected;
  } cases[] = {
      {true, true, true, "ans\r\n"},  {true, true, false, "asc\r\n"}, {true, false, false, ""},
      {false, true, true, "asc\r\n"}, {true, false, true, "ans\r\n"}, {false, false, true, ""},
  };
  for (const Case& c : cases) {
    testkit::TempDir& dir = pc.dir;
    // Variants left by the previous case would be found again: the third case expects nothing, but
    // the second wrote an .ASC.
    std::filesystem::remove_all(dir.path() / "TOOLS");
    if (c.ans) dir.Write("TOOLS/BULL01.ANS", "ans");
    if (c.asc) dir.Write("TOOLS/BULL01.ASC", "asc");
    doorSession.ansi = c.ansi;
    line.sent.clear();
    Show("C:\\TOOLS\\BULL01");
    EXPECT_EQ(line.sent, c.expected) << c.ans << c.asc << c.ansi;
  }
}

// The file is read in pieces: a line end split by a piece's edge, and a Ctrl-Z right behind
// one, are seen across it.
TEST_F(DisplayFileTest, ALongFileComesWholeAcrossItsReadPieces) {
  // Edge 4096 splits the pair, CR at offset 4095 and LF at 4096; edges 4095 and 8191 keep CR LF
  // below a multiple of 4096 and put the Ctrl-Z exactly on it.
  for (std::size_t edge : {4095u, 4096u, 8191u}) {
    std::string content;
    for (int n = 0; content.size() < 12000; ++n) content += "line " + std::to_string(n) + " of many\r\n";
    content.replace(edge - 1, 2, "\r\n");  // CR at edge - 1, LF at edge
    pc.dir.Write("TOOLS/LONG.ASC", content);
    line.sent.clear();
    Show("C:\\TOOLS\\LONG.ASC");
    EXPECT_EQ(line.sent, content) << edge;
    content[edge + 1] = '\x1A';
    pc.dir.Write("TOOLS/LONG.ASC", content);
    line.sent.clear();
    Show("C:\\TOOLS\\LONG.ASC");
    EXPECT_EQ(line.sent, content.substr(0, edge + 1)) << edge;
  }
}

TEST_F(DisplayFileTest, ANameWithItsExtensionIsShownToEveryCaller) {
  pc.dir.Write("TOOLS/BULL01.ANS", "ans");
  Show("C:\\TOOLS\\BULL01.ANS");
  EXPECT_EQ(line.sent, "ans\r\n");
}

// A closing CR LF is added only when the shown text does not already end in one, so a final lone
// LF still gains it and an empty file sends nothing.
TEST_F(DisplayFileTest, BytesGoOutUnchangedButLineEndsBecomeCrLf) {
  struct Case {
    std::string content, expected;
  } cases[] = {
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"one\r\n\r\ntwo", "one\r\n\r\ntwo\r\n"},        // an empty line passes as its own bytes
      {"lf\nonly\nlines\n", "lf\nonly\nlines\n\r\n"},  // LF alone is an ordinary character
      {"mid-line end", "mid-line end\r\n"},
      {"text\x1Ahidden", "text\r\n"},                  // Ctrl-Z ends the file
      {"|07@USERNAME@@X1F", "|07@USERNAME@@X1F\r\n"},  // no codes in display files
      {std::string("a\0b\xFF\r\n", 6), std::string("a\0b\xFF\r\n", 6)},
      {"", ""},
  };
  for (const Case& c : cases) {
    pc.dir.Write("SCREEN", c.content);
    line.sent.clear();
    Show("C:\\SCREEN");
    EXPECT_EQ(line.sent, c.expected) << c.content;
  }
}

TEST_F(DisplayFileTest, ABellInTheFileSoundsEvenInQuietMode) {
  doorSession.quietMode = true;
  pc.dir.Write("SCREEN", "\a");
  const uint64_t before = pc.machine.screen().Beeps();
  Show("C:\\SCREEN");
  EXPECT_GT(pc.machine.screen().Beeps(), before);
}

TEST_F(DisplayFileTest, MorePromptComesAfterScreenLinesLessOneLines) {
  auto write = [&](int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "line " + std::to_string(i) + "\r\n";
    pc.dir.Write("LONG", lines);
  };
  // The line count is 8 bits: a page of 255 lines still prompts, a longer one never does.
  struct Case {
    int lines;
    uint16_t screenLines;
    int prompts;
  } cases[] = {{30, 0, 0},    {30, 1, 30},   {30, 25, 1},   {30, 10, 3},   {30, 256, 0},   {30, 300, 0},
               {600, 255, 2}, {600, 256, 2}, {600, 257, 0}, {600, 300, 0}, {600, 65535, 0}};
  for (const Case& c : cases) {
    write(c.lines);
    SetRecordU16(doorSession.dropFile.bytes, 1157, c.screenLines);
    line.sent.clear();
    // Forty answers cover the busiest case, which prompts 30 times.
    line.incoming.assign(40, 'y');
    DisplayFile("C:\\LONG", true);
    EXPECT_EQ(Count(line.sent, "More [Y/n] >"), c.prompts) << c.lines << " lines, screenLines " << c.screenLines;
    EXPECT_EQ(Count(line.sent, "line "), c.lines) << c.screenLines;
  }
  SetRecordU16(doorSession.dropFile.bytes, 1157, 256);
  line.sent.clear();
  line.incoming.assign(2, 'y');
  DisplayFile("C:\\LONG", true);
  EXPECT_NE(line.sent.find("line 255\r\n\x1b[sMore [Y/n] >\x1b[uline 256\r\n"), std::string::npos);
  SetRecordU16(doorSession.dropFile.bytes, 1157, 25);
  line.sent.clear();
  DisplayFile("C:\\LONG", false);
  EXPECT_EQ(Count(line.sent, "More"), 0);
}

TEST_F(DisplayFileTest, AnsweringNStopsTheFileAndDropsWaitingKeys) {
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "line " + std::to_string(i) + "\r\n";
  pc.dir.Write("LONG", thirty);
  SetRecordU16(doorSession.dropFile.bytes, 1157, 25);
  // The n stops the file after 24 lines and xyz must not reach whatever reads keys next. A refused
  // prompt ends with CR LF instead of the cursor restore; Enter, below, counts as yes.
  line.Send("nxyz");
  DisplayFile("C:\\LONG", true);
  EXPECT_EQ(Count(line.sent, "line "), 24);
  EXPECT_NE(line.sent.find("\x1b[sMore [Y/n] >\r\n"), std::string::npos);
  EXPECT_TRUE(line.incoming.empty());
  line.sent.clear();
  line.Send("\r");
  DisplayFile("C:\\LONG", true);
  EXPECT_EQ(Count(line.sent, "line "), 30);
  EXPECT_NE(line.sent.find("More [Y/n] >\x1b[uline 25"), std::string::npos);
}

TEST_F(DisplayFileTest, LostCarrierStopsTheFileSilently) {
  pc.dir.Write("SCREEN", "one\r\ntwo\r\n");
  // With the carrier gone before the first byte, not even a closing CR LF may go out.
  line.carrier = false;
  Show("C:\\SCREEN");
  EXPECT_EQ(line.sent, "");
}

TEST_F(DisplayFileTest, AFileHeldByAnotherProgramStillOpensForReading) {
  pc.dir.Write("SCREEN", "shared");
  DosHandle other;
  ASSERT_EQ(platform::dos().Open("C:\\SCREEN", 0x42, other), 0);  // read and write, deny none
  Show("C:\\SCREEN");
  platform::dos().Close(other);
  EXPECT_EQ(line.sent, "shared\r\n");
}

}  // namespace
}  // namespace qv
