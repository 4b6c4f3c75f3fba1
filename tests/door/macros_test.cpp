/*
 * Checks the expansion of @NAME@ macros and the loading of conference records. SetUp fills the
 * drop file and host configuration records in doorSession, partly through the field table and
 * partly at fixed byte offsets, and sets the clock; single tests then overwrite one field or write
 * CONFER.CFG and BBS.DAT into the machine's directory. Expand calls ExpandMacros on a copy of the
 * text, while WriteText takes the same macros through to the screen and the line. Run-time errors
 * are caught by running the call through the exit chain.
 */
#include "door/macros.h"

#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;

// The value is wide enough for both a negative S16 and a full U16; Set narrows it to the field's
// type.
struct FieldValue {
  const char* name;
  int64_t value;
};

class MacroTest : public DoorTest {
 protected:
  void SetUp() override {
    DropFileRecord& d = doorSession.dropFile;
    SetRecordText(d.bytes, 0, "Ann Caller");
    SetRecordText(d.bytes, 31, "Oslo");
    SetRecordText(d.bytes, 78, "555-0100");
    SetRecordText(d.bytes, 94, "21:15");
    SetRecordText(d.bytes, 103, "12-20-26");
    const FieldValue numbers[] = {
        {"securityLevel", 110}, {"lastConference", 3}, {"messagesPosted", 12}, {"messagesReceived", 34},
        {"uploads", 5},         {"downloads", 6},      {"ratio", 7},           {"ratioType", 2},
        {"computerType", 2},    {"timePerDay", 60},    {"topUploadCps", 1600}, {"topDownloadCps", 1700},
        {"calls", 42},          {"hostNode", 4},       {"timeLeft", -5},
    };
    for (const FieldValue& f : numbers) Set(kDropFileFields, f.name, f.value);
    // The 32-bit fields go in by offset, because Set writes 16 bits only.
    SetRecordS32(d.bytes, 1165, -100000);  // downloadBytesDay
    SetRecordS32(d.bytes, 1173, 2000000);  // uploadKilobytes
    SetRecordS32(d.bytes, 1177, 3000000);  // downloadKilobytes
    SetRecordS32(d.bytes, 1307, 14400);    // connectBaudRate
    HostConfigRecord& h = doorSession.hostConfig;
    SetRecordText(h.bytes, 501, "Night Board");
    SetRecordText(h.bytes, 532, "Sam Sysop");
    SetRecordText(h.bytes, 5271, "Bergen");
    // The computer-type names lie 16 bytes apart from offset 1232, so this is entry 2, the
    // computerType set above.
    SetRecordText(h.bytes, 1232 + 16 * 2, "Amiga");
    pc.clock.SetDate(2026, 12, 22, 2);
    // The single digits show the padding: the time reads 9:05:07, with the hour left as it is.
    pc.clock.SetTime(9, 5, 7);
    doorSession.homeDirectory = "C:\\";
  }
  // Takes a field table of any length but always writes to the drop file. A name the table lacks
  // writes nothing and reports nothing. Every type other than kS16 is stored as two unsigned
  // bytes, so a one-byte field must not be set this way: the byte after it would be overwritten.
  template <std::size_t N>
  void Set(const RecordField (&fields)[N], std::string_view name, int64_t value) {
    for (const RecordField& f : fields)
      if (f.name == name) {
        if (f.type == FieldType::kS16)
          SetRecordS16(doorSession.dropFile.bytes, f.offset, static_cast<int16_t>(value));
        else
          SetRecordU16(doorSession.dropFile.bytes, f.offset, static_cast<uint16_t>(value));
      }
  }
  // Takes the text by value, since ExpandMacros changes the string it is given in place.
  std::string Expand(std::string text) {
    ExpandMacros(text);
    return text;
  }
  // Writes the records back to back, named Conf 1, Conf 2 and so on; only the second has a
  // directory. The extra zero bytes make a file that ends in a partial record.
  void WriteConferences(int records, std::size_t extraBytes = 0) {
    std::string file;
    for (int i = 1; i <= records; ++i) {
      ConferenceRecord c;
      SetRecordText(c.bytes, 0, "Conf " + std::to_string(i));
      SetRecordText(c.bytes, 17, i == 2 ? "C:\\CONF2\\" : "");
      c.bytes[691] = 1;
      file.append(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    }
    file.append(extraBytes, '\0');
    pc.dir.Write("CONFER.CFG", file);
  }
};

TEST_F(MacroTest, EveryMacroByName) {
  SetRecordU8(doorSession.dropFile.bytes, 1315, 2);  // conferenceNumber
  WriteConferences(2);
  BbsStatsRecord stats;
  SetRecordS32(stats.bytes, 0, 123456);
  SetRecordU16(stats.bytes, 17, 77);
  pc.dir.Write("BBS.DAT", std::string(reinterpret_cast<const char*>(stats.bytes.data()), stats.bytes.size()));
  // The last two cases show that names match in either case and that neighbouring macros each need
  // both of their own @ signs.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"@USERNAME@", "Ann Caller"},
      {"@LOCATION@", "Oslo"},
      {"@BOARDNAME@", "Night Board"},
      {"@SYSOP@", "Sam Sysop"},
      {"@BBSLOCATION@", "Bergen"},
      {"@KITVERSION@", "2.66"},
      {"@SECLEVELS@", "110"},
      {"@PHONENR@", "555-0100"},
      {"@LASTTIME@", "21:15"},
      {"@LASTDATE@", "12-20-26"},
      {"@LASTCONF@", "3"},
      {"@MPOSTED@", "12"},
      {"@MRECIVED@", "34"},
      {"@UPS@", "5"},
      {"@DOWNS@", "6"},
      {"@RATIO@", "7"},
      {"@RATIOTYPE@", "bytes only"},
      {"@COMPUTERTYPE@", "Amiga"},
      {"@TIMEDAY@", "60"},
      {"@TOPUPCPS@", "1600"},
      {"@TOPDOWNCPS@", "1700"},
      {"@DOWNBDAY@", "-100000"},
      {"@UPK@", "2000000"},
      {"@DOWNK@", "3000000"},
      {"@CONFNAME@", "Conf 2"},
      {"@CALLS@", "42"},
      {"@TIMELEFT@", "-5"},
      {"@DATE@", "Tue 2026-12-22"},
      {"@TIME@", "9:05:07"},
      {"@NODENR@", "4"},
      {"@TOTALSCALLS@", "123456"},
      {"@TODAYCALLS@", "77"},
      {"@BAUD@", "Local"},
      {"@MOREOFF@", ""},
      {"@MOREON@", ""},
      {"@CLS@", ""},
      {"@username@ of @Location@", "Ann Caller of Oslo"},
      {"@USERNAME@@LOCATION@", "Ann CallerOslo"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
  // Nothing here calls LoadConference: the expansion loaded conference 2 on its way, and with it
  // the directory, to which MSGBASE is added.
  EXPECT_EQ(doorSession.messageBaseDirectory, "C:\\CONF2\\MSGBASE\\");
  // The same macro gives "Local" before this and the drop file's connect rate after it.
  Remote(false);
  EXPECT_EQ(Expand("@BAUD@"), "14400");
}

TEST_F(MacroTest, TheFirstAtThatStartsNoMacroEndsTheExpansion) {
  // Expansion goes from left to right and gives up at the first @ that opens no known macro. In
  // the third case @USERNAME@ is replaced, the @ of the mail address stops the work, and
  // @LOCATION@ stays as typed.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"@X0F @USERNAME@", "@X0F @USERNAME@"},
      {"mail me@home then @USERNAME@", "mail me@home then @USERNAME@"},
      {"@USERNAME@ mail@example.org @LOCATION@", "Ann Caller mail@example.org @LOCATION@"},
      {"@ABCDEFGHIJKLMNOPQRSTU@USERNAME@", "@ABCDEFGHIJKLMNOPQRSTU@USERNAME@"},
      {"@USERNAME", "@USERNAME"},
      {"no macro", "no macro"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(MacroTest, RatioTypesAndComputerTypesOutsideTheirTables) {
  // Types 0 to 3 have names; a type beyond them is shown as its number, so 7 gives "7".
  const char* names[] = {"files+bytes", "files only", "bytes only", "disabled", "7"};
  const uint16_t types[] = {0, 1, 2, 3, 7};
  for (int i = 0; i < 5; ++i) {
    SetRecordU16(doorSession.dropFile.bytes, 1155, types[i]);
    EXPECT_EQ(Expand("@RATIOTYPE@"), names[i]);
  }
  // The table ends at 34, so 35 is the first number outside it. The brackets show that the macro
  // was replaced by nothing.
  SetRecordU16(doorSession.dropFile.bytes, 1159, 35);
  EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[]");
  SetRecordU16(doorSession.dropFile.bytes, 1159, 65535);
  EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[]");
}

TEST_F(MacroTest, AValueHoldingItsOwnMacroStops) {
  SetRecordText(doorSession.dropFile.bytes, 0, "@USERNAME@!");
  // Each replacement puts the macro back and adds one "!". After 255 of them the text would hold 3
  // + 10 + 255 = 268 characters, so the length limit matters here as well as the count.
  const std::string expanded = Expand("Hi @USERNAME@");
  EXPECT_LE(expanded.size(), 255u);
  EXPECT_EQ(expanded.substr(0, 3), "Hi ");
  // The two values name each other: the first replacement leaves @LOCATION@, the second
  // @USERNAME@, and so on in turn, so the 255th leaves @LOCATION@.
  SetRecordText(doorSession.dropFile.bytes, 0, "@LOCATION@");
  SetRecordText(doorSession.dropFile.bytes, 31, "@USERNAME@");
  EXPECT_EQ(Expand("x@USERNAME@y"), "x@LOCATION@y");  // 255 replacements: an odd count
}

TEST_F(MacroTest, ValuesAreExpandedInTurnAndAtCodesInThemTranslated) {
  doorSession.ansi = true;
  SetRecordText(doorSession.dropFile.bytes, 31, "@USERNAME@@X0E|15");
  // The value still holds a macro, so it is expanded again, to "Ann Caller@X0E|15". The name fills
  // columns 1 to 10 in colour 07, and the @X code colours what starts at column 11.
  WriteText("|07@LOCATION@");
  // The pipe code inside the value is not translated, the @X code is.
  EXPECT_EQ(Row(1), "Ann Caller|15");
  EXPECT_EQ(AttributeAt(1, 1), 0x07);
  EXPECT_EQ(AttributeAt(11, 1), 0x0E);
}

TEST_F(MacroTest, ClearScreenInTheMiddleClearsBeforeTheTextIsWritten) {
  Remote(false);
  WriteText("stale");
  // Drops the bytes of the first text, so that only the second call is compared.
  line.sent.clear();
  WriteText("before@CLS@after");
  // The screen is cleared during the expansion, ahead of the whole text, so "before" is not wiped
  // out although it stands left of the macro.
  EXPECT_EQ(line.sent, "\x1b[2Jbeforeafter");
  EXPECT_EQ(Row(1), "beforeafter");
}

TEST_F(MacroTest, ConferencesByNumber) {
  WriteConferences(3);
  struct Case {
    uint8_t n;
    // Number 0 is read as 1. 201 lies far past the three records, yet it ends without a run-time
    // error and with Conf 3 as the current name.
    const char* name;
  } cases[] = {{0, "Conf 1"}, {1, "Conf 1"}, {2, "Conf 2"}, {3, "Conf 3"}, {201, "Conf 3"}};
  for (const Case& c : cases) {
    LoadConference(c.n);
    EXPECT_EQ(doorSession.conference.name(), c.name) << int(c.n);
  }
  LoadConference(1);
  EXPECT_EQ(doorSession.messageBaseDirectory, "NODIR");  // no directory
  std::filesystem::remove(pc.dir / "CONFER.CFG");
  LoadConference(2);
  EXPECT_EQ(doorSession.messageBaseDirectory, "NODIR");
  // Without the file the directory is reset but the record is not: Conf 1 is still there from the
  // load before.
  EXPECT_EQ(doorSession.conference.name(), "Conf 1");
}

TEST_F(MacroTest, AConferenceRecordPastTheEndIsRunTimeError100) {
  struct Case {
    int records;
    std::size_t extra;
    uint8_t n;
  } cases[] = {{2, 0, 3}, {0, 100, 1}};  // beyond the last record; a file shorter than one
  for (const Case& c : cases) {
    WriteConferences(c.records, c.extra);
    // The lambda must become a plain function pointer and so can capture nothing; the number
    // reaches it through a static.
    static uint8_t number;
    number = c.n;
    const int code = RunProgram(+[]() -> int {
      LoadConference(number);
      return 0;
    });
    EXPECT_EQ(code, 100);
    EXPECT_TRUE(RunErrorPending());
    // Clears the pending error, which would otherwise still be there when the next case runs.
    ResetExitChain();
  }
}

TEST_F(MacroTest, CallCountersWithoutBbsDatAreEmpty) {
  // The missing file empties both counters but does not stop the expansion: the user name after
  // them is still replaced.
  EXPECT_EQ(Expand("[@TOTALSCALLS@/@TODAYCALLS@] @USERNAME@"), "[/] Ann Caller");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(MacroTest, LengthBytesOf255TakeTheFollowingBytesAndStayInTheRecord) {
  // A length byte of 255 makes a text run on over the fields behind it. These records are long
  // enough for all 255 bytes, so nothing is cut at their end.
  for (const RecordField& field : kDropFileFields)
    if (field.type == FieldType::kText) doorSession.dropFile.bytes[field.offset] = 255;
  for (const RecordField& field : kHostConfigFields)
    if (field.type == FieldType::kText) doorSession.hostConfig.bytes[field.offset] = 255;
  doorSession.hostConfig.bytes[1232] = 255;  // computer-type name 0
  // Selects entry 0, whose length byte was set just above.
  SetRecordU16(doorSession.dropFile.bytes, 1159, 0);
  EXPECT_EQ(doorSession.dropFile.userName().size(), 255u);
  EXPECT_EQ(doorSession.dropFile.doorArguments().size(), 255u);
  EXPECT_EQ(doorSession.hostConfig.bbsLocation().size(), 255u);
  std::string all;
  for (const char* name : {"USERNAME", "LOCATION", "BOARDNAME", "SYSOP", "BBSLOCATION", "PHONENR", "LASTTIME",
                           "LASTDATE", "COMPUTERTYPE"}) {
    std::string text = std::string("@") + name + "@ and more";
    ExpandMacros(text);
    // The value alone fills the 255 characters a text may have, so the words after the macro are
    // cut off.
    EXPECT_EQ(text.size(), 255u) << name;
  }
}

}  // namespace
}  // namespace qv
