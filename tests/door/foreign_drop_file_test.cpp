#include "door/foreign_drop_file.h"

#include <gtest/gtest.h>

#include <string>

#include "door/output.h"
#include "testkit/drop_files.h"
#include "testkit/random_input.h"

namespace qv {
namespace {

using testkit::Lines;

struct Converted {
  bool ok;
  ForeignCall call;
  std::string error;
};

// The kind of drop file by its name, as the host's options tell it.
DropFormat FormatOf(const std::string& path) {
  if (path.ends_with("DOOR32.SYS")) return DropFormat::kDoor32;
  return path.ends_with("DOOR.SYS") ? DropFormat::kDoorSys : DropFormat::kDorInfo;
}

Converted Convert(const std::string& text, const std::string& path, const std::string& doorArguments = "",
                  const BoardConfig& board = {}, uint16_t node = 0) {
  Converted c;
  c.ok = ConvertDropFile(text, {path, FormatOf(path), doorArguments, node}, board, c.call, c.error);
  return c;
}

std::string Door32(const std::string& commType, const std::string& handle, const std::string& alias = "ann") {
  return testkit::Door32Sys(
      {.commType = commType, .handle = handle, .baud = "38400", .software = "Mystic 1.12", .alias = alias});
}

TEST(Door32File, ATelnetCallerOnAnInheritedSocket) {
  Converted c = Convert(Door32("2", "5"), "/bbs/node12/DOOR32.SYS", "3");
  ASSERT_TRUE(c.ok) << c.error;
  const DropFileRecord& d = c.call.drop;
  EXPECT_EQ(c.call.line, "fd:5+telnet");
  EXPECT_EQ(c.call.lineEncoding, "auto");  // the door speaks to the caller's terminal itself
  EXPECT_EQ(c.call.handle, 5);             // for the host to check
  EXPECT_EQ(c.call.node, 12);
  EXPECT_EQ(d.hostNode(), 12);
  EXPECT_EQ(d.userName(), "ann");  // the alias
  EXPECT_EQ(d.securityLevel(), 50);
  EXPECT_EQ(d.timeLeft(), 42);
  EXPECT_EQ(d.ansiFlag(), 1);
  EXPECT_EQ(d.connectBaudRate(), 38400);
  EXPECT_EQ(d.localFlag(), 0);
  EXPECT_EQ(d.comPort(), 1);
  EXPECT_EQ(d.portDriver(), 0);
  EXPECT_EQ(d.doorArguments(), "3");
  // Fields the format does not have stay blank.
  EXPECT_EQ(d.location(), "");
  EXPECT_EQ(d.calls(), 0);
  // The board's side: defaults, and the door's own colour sequences.
  EXPECT_EQ(c.call.host.boardName(), "BBS");
  EXPECT_EQ(c.call.host.sysopName(), "Sysop");
  EXPECT_EQ(c.call.host.textDirectory(), "C:\\TEXT\\");
  EXPECT_EQ(c.call.host.colourSequence(3), AttributeToSgr(15) + "m");
}

TEST(Door32File, CommTypesAndNames) {
  Converted serial = Convert(Door32("1", "6", ""), "DOOR32.SYS");
  ASSERT_TRUE(serial.ok) << serial.error;
  EXPECT_EQ(serial.call.line, "fd:6");
  EXPECT_EQ(serial.call.lineEncoding, "auto");
  EXPECT_EQ(serial.call.drop.userName(), "Ann Example");  // no alias: the real name
  Converted local = Convert(Door32("0", "0"), "DOOR32.SYS");
  ASSERT_TRUE(local.ok) << local.error;
  EXPECT_EQ(local.call.line, "");
  EXPECT_EQ(local.call.handle, std::nullopt);  // a local call's line 2 names nothing
  EXPECT_EQ(local.call.drop.localFlag(), 1);
  EXPECT_EQ(local.call.drop.comPort(), 0);
}

// A negative handle: the host keeps the socket and gives the caller on standard input and
// output, converting for the caller's terminal itself. A configured COM1 is the line, whatever
// line 2 says.
TEST(Door32File, TheHostKeepsTheSocketOrCom1IsConfigured) {
  for (const char* handle : {"-1", "-5"}) {
    Converted c = Convert(Door32("2", handle), "/bbs/DOOR32.SYS");
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.call.line, "stdio") << handle;
    EXPECT_EQ(c.call.lineEncoding, "") << handle;
    EXPECT_EQ(c.call.handle, std::nullopt) << handle;
    EXPECT_NE(c.call.lineNote.find("the caller is on standard input and output"), std::string::npos) << handle;
    EXPECT_EQ(c.call.drop.localFlag(), 0);
  }
  for (const char* handle : {"-1", "5", "socket"}) {
    Converted c;
    c.ok = ConvertDropFile(Door32("2", handle), {"/bbs/DOOR32.SYS", DropFormat::kDoor32, "", 0, true}, {}, c.call,
                           c.error);
    ASSERT_TRUE(c.ok) << handle << ": " << c.error;
    EXPECT_EQ(c.call.line, "") << handle;
    EXPECT_EQ(c.call.handle, std::nullopt) << handle;
    EXPECT_EQ(c.call.drop.localFlag(), 0) << "still a remote call, on the configured COM1";
  }
}

TEST(Door32File, ANodeBeyondTheRecordsByte) {
  std::string text = Door32("0", "0");
  text.replace(text.rfind("12"), 2, "4096");
  Converted c = Convert(text, "DOOR32.SYS");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.call.node, 4096);
  EXPECT_EQ(c.call.drop.hostNode(), 0);
  EXPECT_EQ(Convert(Door32("0", "0"), "DOOR32.SYS", "", {}, 77).call.node, 77);  // --node wins
}

TEST(Door32File, BrokenFilesAreErrorsNamingTheFile) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "0 lines, 11 at least"},
      {Lines({"2", "5", "38400"}), "3 lines, 11 at least"},
      {Door32("3", "0"), "line 1: comm type \"3\" is not 0 (local), 1 (serial) or 2 (telnet)"},
      {Door32("telnet", "0"), "comm type \"telnet\""},
      {Door32("1", "05"), "line 2: the caller's handle \"05\" is not a descriptor number"},
      {Door32("2", "socket"), "the caller's handle \"socket\" is not a descriptor number"},
      {Door32("2", ""), "the caller's handle \"\" is not a descriptor number"},
      {std::string("2\r\n5\0\r\n", 6) + Door32("2", "5"), "a zero byte at offset 4"},
  };
  for (const Case& c : cases) {
    Converted r = Convert(c.text, "/bbs/DOOR32.SYS");
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_EQ(r.error.find("/bbs/DOOR32.SYS: "), 0u) << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

std::string DoorSys(const std::string& port, int lines = 52) {
  std::vector<std::string> fields = {
      port,    "38400",     "8",          "3",    "115200", "Y",          "Y",    "Y",  "Y",    "Bob Caller", "Oslo",
      "555",   "556",       "SECRETPASS", "30",   "117",    "03-14-2026", "2520", "42", "GR",   "40",         "N",
      "1",     "1",         "12/31/99",   "5",    "Z",      "1",          "2",    "0",  "9999", "01/01/70",   "C:\\",
      "C:\\",  "The Sysop", "bobby",      "none", "Y",      "Y",          "Y",    "7",  "0",    "01/01/26",   "10:01",
      "09:30", "0",         "0",          "0",    "0",      "",           "0",    "0"};
  fields.resize(static_cast<std::size_t>(lines));
  std::string text;
  for (const std::string& f : fields) text += f + "\r\n";
  return text;
}

TEST(DoorSysFile, ARemoteCallerOnStandardInputAndOutput) {
  Converted c = Convert(DoorSys("COM1:"), "/bbs/DOOR.SYS", "0");
  ASSERT_TRUE(c.ok) << c.error;
  const DropFileRecord& d = c.call.drop;
  EXPECT_EQ(c.call.line, "stdio");
  EXPECT_EQ(c.call.lineEncoding, "");  // the host in between converts
  EXPECT_EQ(c.call.node, 3);
  EXPECT_EQ(d.userName(), "bobby");  // the alias of a 52-line file
  EXPECT_EQ(d.location(), "Oslo");
  EXPECT_EQ(d.securityLevel(), 30);
  EXPECT_EQ(d.calls(), 117);
  EXPECT_EQ(d.lastDate(), "03/14/26");
  EXPECT_EQ(d.lastTime(), "09:30");
  EXPECT_EQ(d.timeLeft(), 42);  // line 19, the minutes
  EXPECT_EQ(d.ansiFlag(), 1);
  EXPECT_EQ(d.screenLines(), 40);
  EXPECT_EQ(d.connectBaudRate(), 38400);
  EXPECT_EQ(d.lockedRate(), 115200);
  EXPECT_EQ(d.phoneNumber(), "");
  // The password is nowhere in the records.
  std::string all(d.bytes.begin(), d.bytes.end());
  all.append(c.call.host.bytes.begin(), c.call.host.bytes.end());
  EXPECT_EQ(all.find("SECRETPASS"), std::string::npos);
}

TEST(DoorSysFile, ShortFilesLocalPortsAndGraphics) {
  Converted classic = Convert(DoorSys("COM0:", 31), "DOOR.SYS");
  ASSERT_TRUE(classic.ok) << classic.error;
  EXPECT_EQ(classic.call.line, "");
  EXPECT_EQ(classic.call.drop.localFlag(), 1);
  EXPECT_EQ(classic.call.drop.userName(), "Bob Caller");  // no alias line
  std::string plain = DoorSys("com0", 20);
  plain.replace(plain.rfind("GR"), 2, "NG");
  Converted c = Convert(plain, "DOOR.SYS");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.call.drop.localFlag(), 1);
  EXPECT_EQ(c.call.drop.ansiFlag(), 0);
  EXPECT_EQ(c.call.drop.screenLines(), 0);  // line 21 missing
  Converted truncated = Convert(DoorSys("COM1:", 19), "DOOR.SYS");
  EXPECT_FALSE(truncated.ok);
  EXPECT_NE(truncated.error.find("not a DOOR.SYS file: 19 lines, 20 at least"), std::string::npos) << truncated.error;
}

TEST(DoorSysFile, EmptyAndNonNumericLinesAreBlankOrZero) {
  std::string text = DoorSys("COM2:", 20);
  text.replace(text.find("30\r\n"), 2, "");             // security level empty
  text.replace(text.find("2520\r\n42"), 9, "x\r\n-a");  // minutes not a number
  Converted c = Convert(text, "DOOR.SYS");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.call.drop.securityLevel(), 0);
  EXPECT_EQ(c.call.drop.timeLeft(), 0);
  EXPECT_EQ(c.call.line, "stdio");
}

std::string DorInfo(const std::string& port, const std::string& fossil = "") {
  std::string text = Lines({"The Amber Lantern", "Sam", "Sysop", port, "38400 BAUD,N,8,1", "0", "Cora", "Caller",
                            "Bergen", "1", "25", "33"});
  if (!fossil.empty()) text += fossil + "\r\n";
  return text;
}

TEST(DorInfoFile, BoardAndCallerAndTheNodeOfItsName) {
  Converted c = Convert(DorInfo("COM0"), "/bbs/DORINFO4.DEF");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.call.line, "");
  EXPECT_EQ(c.call.node, 4);
  EXPECT_EQ(c.call.drop.userName(), "Cora Caller");
  EXPECT_EQ(c.call.drop.location(), "Bergen");
  EXPECT_EQ(c.call.drop.securityLevel(), 25);
  EXPECT_EQ(c.call.drop.timeLeft(), 33);
  EXPECT_EQ(c.call.drop.ansiFlag(), 1);
  EXPECT_EQ(c.call.drop.connectBaudRate(), 38400);
  EXPECT_EQ(c.call.host.boardName(), "The Amber Lantern");
  EXPECT_EQ(c.call.host.sysopName(), "Sam Sysop");
  EXPECT_EQ(Convert(DorInfo("COM0"), "DORINFOX.DEF").call.node, 1);
}

TEST(DorInfoFile, ThePortDriverFromTheFossilLineOrTheConfiguration) {
  Converted fossil = Convert(DorInfo("COM1", "-1"), "DORINFO1.DEF");
  ASSERT_TRUE(fossil.ok) << fossil.error;
  EXPECT_EQ(fossil.call.line, "stdio");
  EXPECT_EQ(fossil.call.drop.portDriver(), 3);
  EXPECT_EQ(Convert(DorInfo("COM1", "0"), "DORINFO1.DEF").call.drop.portDriver(), 0);
  BoardConfig board;
  board.fossil = true;
  EXPECT_EQ(Convert(DorInfo("COM1"), "DORINFO1.DEF", "", board).call.drop.portDriver(), 3);
}

TEST(DorInfoFile, TheBoardSectionWinsOverTheFile) {
  BoardConfig board;
  board.name = "Configured Board";
  board.textDirectory = "H:\\SCREENS\\";
  board.colours[0] = 0x1E;
  Converted c = Convert(DorInfo("COM0"), "DORINFO1.DEF", "", board);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.call.host.boardName(), "Configured Board");
  EXPECT_EQ(c.call.host.sysopName(), "Sam Sysop");
  EXPECT_EQ(c.call.host.textDirectory(), "H:\\SCREENS\\");
  EXPECT_EQ(c.call.host.colourSequence(1), AttributeToSgr(0x1E) + "m");
  EXPECT_FALSE(Convert(Lines({"A", "B", "C", "COM0"}), "DORINFO1.DEF").ok);
}

TEST(ForeignDropFile, LongTextsAreCutToTheirFields) {
  std::string name(200, 'n');
  Converted c =
      Convert(Lines({"0", "0", "0", "x", "1", "real", name, "1", "1", "1", "1"}), "DOOR32.SYS", std::string(300, 'a'));
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.call.drop.userName(), std::string(30, 'n'));
  EXPECT_EQ(c.call.drop.doorArguments(), std::string(60, 'a'));
  EXPECT_EQ(c.call.drop.phoneNumber(), "");  // the next field untouched
}

// Whatever a host writes, the conversion ends with a record whose texts fit their fields or
// with an error: never a fault.
TEST(ForeignDropFile, RandomLinesConvertOrFailCleanly) {
  static constexpr std::string_view kPieces[] = {"",
                                                 "0",
                                                 "1",
                                                 "2",
                                                 "-1",
                                                 "3",
                                                 "COM0:",
                                                 "COM1",
                                                 "com0",
                                                 "GR",
                                                 "NG",
                                                 "99999999999999999999999",
                                                 "-99999999999999999999",
                                                 "+",
                                                 "-",
                                                 "38400 BAUD,N,8,1",
                                                 "12/31/2026",
                                                 " 7 ",
                                                 "\t",
                                                 "\r"};
  for (uint32_t seed : testkit::kRandomSeeds) {
    testkit::RandomInput random(seed);
    for (int file = 0; file < 200; ++file) {
      std::string text;
      const uint32_t lines = random.Below(60);
      for (uint32_t i = 0; i < lines; ++i) {
        std::string line(random.Pick(kPieces));
        if (random.OneIn(4)) line = random.Bytes(random.Below(300));
        std::erase(line, '\0');
        std::erase(line, '\n');
        text += line + (random.OneIn(2) ? "\r\n" : "\n");
      }
      for (const char* name : {"DOOR32.SYS", "DOOR.SYS", "DORINFO7.DEF"}) {
        Converted c = Convert(text, name, random.Bytes(random.Below(100)));
        if (!c.ok) {
          EXPECT_FALSE(c.error.empty());
          continue;
        }
        EXPECT_LE(c.call.drop.userName().size(), 30u) << seed;
        EXPECT_LE(c.call.drop.location().size(), 46u) << seed;
        EXPECT_LE(c.call.drop.lastDate().size(), 8u) << seed;
        EXPECT_LE(c.call.drop.doorArguments().size(), 60u) << seed;
        EXPECT_LE(c.call.host.boardName().size(), 30u) << seed;
        EXPECT_GE(c.call.node, 1) << seed;
        EXPECT_TRUE(c.call.line.empty() || c.call.line == "stdio" || c.call.line.starts_with("fd:")) << c.call.line;
      }
    }
  }
}

}  // namespace
}  // namespace qv
