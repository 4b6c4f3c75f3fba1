/*
 * Checks how text, colours and cursor moves turn into bytes for the caller and cells on the local
 * screen. The first tests call the expansion functions directly on a string. The later ones go
 * through WriteText, WriteLine and the screen commands and compare line.sent with what the
 * emulated screen shows. The shared doorSession decides the result: its ansi flag, quiet mode and
 * the host's colour sequences, so a test sets these before it writes. The last tests run inside
 * RunProgram, because a lost carrier ends the program instead of returning to the caller.
 */
#include "door/output.h"

#include <cstdio>

#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;

const std::string E = "\x1b";

class OutputTest : public DoorTest {
 protected:
  // Gives the four host sequences distinct marker texts, so that a result shows which of them a
  // code such as |51 or @X94 picked.
  void SetUp() override {
    doorSession.ansi = true;
    for (int k = 1; k <= 4; ++k) doorSession.hostConfig.setColourSequence(k, "<seq" + std::to_string(k) + ">");
  }
  // Works on its own copy, since ExpandPipeCodes changes the string in place. The ansi flag stays
  // as set here after the call.
  std::string Pipe(std::string text, bool ansi) {
    doorSession.ansi = ansi;
    ExpandPipeCodes(text);
    return text;
  }
  std::string At(std::string text, bool ansi) {
    doorSession.ansi = ansi;
    ExpandAtCodes(text);
    return text;
  }
};

// Both functions leave out the closing "m", so that a background can be appended to a foreground.
// PC colours are renumbered for ANSI: 1 (blue) becomes 4, 6 becomes 3. Adding 128 puts 5 (blink)
// where the leading 0 would be.
TEST_F(OutputTest, AttributeAndBackgroundSequences) {
  EXPECT_EQ(AttributeToSgr(7), E + "[0;37");
  EXPECT_EQ(AttributeToSgr(15), E + "[0;1;37");
  EXPECT_EQ(AttributeToSgr(1), E + "[0;34");
  EXPECT_EQ(AttributeToSgr(128), E + "[5;30");
  EXPECT_EQ(AttributeToSgr(128 + 15), E + "[5;1;37");
  EXPECT_EQ(BackgroundSgr(1, false), E + "[44");
  EXPECT_EQ(BackgroundSgr(6, true), ";43");
}

// Codes from |20 to |35 are the blinking colours, so |35 gives attribute 128 + 15, and |41 is
// background 1. Two-digit codes without a meaning, such as |16 or |48, vanish, while |60 and |99
// stay as text. With ansi off the codes are still removed, but nothing replaces them.
TEST_F(OutputTest, PipeCodes) {
  struct Case {
    const char* text;
    bool ansi;
    std::string expected;
  } cases[] = {
      {"|07", true, E + "[0;37m"},        {"|15", true, E + "[0;1;37m"},
      {"|41", true, E + "[44m"},          {"|20", true, E + "[5;30m"},
      {"|35", true, E + "[5;1;37m"},      {"|47", true, E + "[47m"},
      {"|51|54", true, "<seq1><seq4>"},   {"a|16b|19c|38d|48e|50f|55g|59", true, "abcdefg"},
      {"|16|38|55", false, ""},           {"|07Hello|15!", false, "Hello!"},
      {"||07", true, "|" + E + "[0;37m"}, {"|7 |60 |99 |A1 |", true, "|7 |60 |99 |A1 |"},
      {"end|0", true, "end|0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pipe(c.text, c.ansi), c.expected) << c.text;
}

// Each row of the @X code table at its edges: b is 1 from foreground 8 on, the colour digits
// are 0 4 2 6 1 5 3 7 for PC colours 0 to 7.
TEST_F(OutputTest, AtCodesByTheTable) {
  struct Case {
    const char* code;
    std::string expected;
  } cases[] = {
      // 00 to 0F: reset, then the foreground.
      {"@X00", E + "[0m" + E + "[0;30m"},
      {"@X07", E + "[0m" + E + "[0;37m"},
      {"@X08", E + "[0m" + E + "[1;30m"},
      {"@X0F", E + "[0m" + E + "[1;37m"},
      // 10 to 7E: foreground and background in one.
      {"@X10", E + "[0;30;44m"},
      {"@X1E", E + "[1;33;44m"},
      {"@X2A", E + "[1;32;42m"},
      {"@X35", E + "[0;35;46m"},
      {"@X7E", E + "[1;33;47m"},
      // 1F to 7F: bright, no foreground digit.
      {"@X1F", E + "[0;1;44m"},
      {"@X4F", E + "[0;1;41m"},
      {"@X7F", E + "[0;1;47m"},
      // 80 to 8F: the foreground, then blinking.
      {"@X80", E + "[0;30m" + E + "[5m"},
      {"@X84", E + "[0;31m" + E + "[5m"},
      {"@X8C", E + "[1;31m" + E + "[5m"},
      {"@X8F", E + "[1;37m" + E + "[5m"},
      // 90, 91 to 94 the host's four colour sequences, 95 to 9F no entry.
      {"@X90", E + "[00m"},
      {"@X91", "<seq1>"},
      {"@X94", "<seq4>"},
      {"@X95", ""},
      {"@X9F", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.code, true), c.expected) << c.code;
}

// The loops cover 10 * 16 = 160 codes. The eleven from 95 to 9F expand to nothing, which leaves
// 149.
TEST_F(OutputTest, EveryAtCodeInEitherCaseAnd149EntriesAndNoneWithoutAnsi) {
  int entries = 0;
  for (int h = 0; h <= 9; ++h)
    for (int l = 0; l <= 15; ++l) {
      char upper[8], lower[8];
      std::snprintf(upper, sizeof upper, "@X%d%X", h, l);
      std::snprintf(lower, sizeof lower, "@x%d%x", h, l);
      const std::string expected = At(upper, true);
      EXPECT_EQ(At(lower, true), expected) << lower;
      EXPECT_EQ(At(upper, false), "") << upper;
      if (!expected.empty()) ++entries;
    }
  EXPECT_EQ(entries, 149);
}

TEST_F(OutputTest, TextsThatAreNoAtCodesStay) {
  for (const char* text : {"@XA0", "@X", "@X1", "a@X1G", "@USERNAME@", "mail@host", "@@X07"}) {
    std::string expected = text;
    // The first @ begins no code and stays, but the scan must still find the code that starts at
    // the second.
    if (expected == "@@X07") expected = "@" + E + "[0m" + E + "[0;37m";
    EXPECT_EQ(At(text, true), expected) << text;
  }
}

// The code grows from 3 to 9 characters, so 250 + 9 = 259 is cut to 255, in the middle of the
// sequence.
TEST_F(OutputTest, ExpansionKeepsTheFirst255Characters) {
  std::string text(250, 'a');
  text += "|15";
  EXPECT_EQ(Pipe(text, true).size(), 255u);
}

TEST_F(OutputTest, RemoteWriteGoesToTheCallerAndTheLocalScreen) {
  Remote(true);
  WriteText("|14Hi @X1F!");
  EXPECT_EQ(line.sent, E + "[0;1;33mHi " + E + "[0;1;44m!");
  EXPECT_EQ(Row(1), "Hi !");
  EXPECT_EQ(AttributeAt(1, 1), 0x0E);
  // @X1F names no foreground digit: the reset gives colour 7, bright makes it 15, and background 1
  // completes 0x1F.
  EXPECT_EQ(AttributeAt(4, 1), 0x1F);
}

TEST_F(OutputTest, QuietModeKeepsTheBellForTheCallerOnly) {
  Remote(false);
  doorSession.quietMode = true;
  const uint64_t before = pc.machine.screen().Beeps();
  WriteText("ding\a");
  EXPECT_EQ(line.sent, "ding\a");
  EXPECT_EQ(pc.machine.screen().Beeps(), before);
  doorSession.quietMode = false;
  WriteText("\a");
  EXPECT_GT(pc.machine.screen().Beeps(), before);
}

// The line end gets only the room that is left: 253 characters take both CR and LF, 254 only the
// CR, 255 neither.
TEST_F(OutputTest, WriteLineAddsTheLineEndOnlyAsFarAs255) {
  Remote(false);
  WriteLine(std::string(253, 'x'));
  EXPECT_EQ(line.sent.size(), 255u);
  EXPECT_EQ(line.sent.substr(253), "\r\n");
  line.sent.clear();
  WriteLine(std::string(254, 'x'));
  EXPECT_EQ(line.sent, std::string(254, 'x') + "\r");
  line.sent.clear();
  WriteLine(std::string(255, 'x'));
  EXPECT_EQ(line.sent, std::string(255, 'x'));
  line.sent.clear();
  WriteText(std::string(300, 'y'));
  EXPECT_EQ(line.sent, std::string(255, 'y'));
}

TEST_F(OutputTest, CursorSequencesWithoutAnsiAndColourOnlyWithIt) {
  Remote(false);
  // The column comes first here, the row first in the sequence sent.
  MoveCursor(1, 22);
  SaveCursor();
  RestoreCursor();
  // Sends nothing, as ansi is off after Remote(false) although SetUp turned it on.
  SetColour(7, 0);
  EXPECT_EQ(line.sent, E + "[22;1H" + E + "[s" + E + "[u");
  line.sent.clear();
  doorSession.ansi = true;
  SetColour(7, 0);
  SetColour(14 + 128, 1);
  EXPECT_EQ(line.sent, E + "[0;37;40m" + E + "[5;1;33;44m");
}

TEST_F(OutputTest, ClearScreenSendsItsSequenceWithoutCodeProcessing) {
  Remote(false);
  WriteText("text");
  ClearScreen();
  EXPECT_EQ(line.sent, "text" + E + "[2J");
  EXPECT_EQ(Row(1), "");
}

// No call to Remote, so the session is still local. "again" in row 1 shows that the clear also
// took the cursor home.
TEST_F(OutputTest, LocalSessionSendsNothing) {
  doorSession.ansi = true;
  WriteText("|10local");
  ClearScreen();
  WriteText("again");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(Row(1), "again");
}

TEST_F(OutputTest, LostCarrierEndsWithCode99BeforeAnythingIsSent) {
  Remote(true);
  line.carrier = false;
  // The program's own return 0 is never reached: the carrier check inside WriteText ends it with
  // 99, leaving only the message on the local screen.
  const int code = RunProgram(+[]() -> int {
    WriteText("never");
    return 0;
  });
  EXPECT_EQ(code, 99);
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(Row(1), "No carrier..., Exiting with error level 99.");
}

TEST_F(OutputTest, ACallerWhoDropsWhileTheLineHoldsTheOutputEndsTheWait) {
  Remote(false);
  line.canSend = false;
  // The hook runs while SendByte waits for the line. As canSend stays false, only the loss of the
  // carrier can end that wait.
  pc.wait.onWait = [this](int64_t) {
    line.carrier = pc.wait.waits() < 5;  // the line stays held, then the carrier goes
    return false;
  };
  const int code = RunProgram(+[]() -> int {
    SendByte('x');
    return 0;
  });
  EXPECT_EQ(code, 99);
  EXPECT_EQ(line.sent, "");
}

}  // namespace
}  // namespace qv
