// quorvelin-drop, the sysop's tool that makes the host's records from INI descriptions.
#include <gtest/gtest.h>

#include "door/host_files.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Runs the built quorvelin-drop as a child process and judges it by its exit code and the files it
// leaves. Each test has its own scratch directory: Make writes the INI text there and has the tool
// turn it into a record file, and Read loads that file into a record type for its accessors to be
// checked. The tests cover making, showing and remaking, setting in place, and refusing bad input.
const std::string kTool = std::string(QV_BUILD_DIR) + "/quorvelin-drop";

class DropToolTest : public ::testing::Test {
 protected:
  int Tool(const std::vector<std::string>& args, const std::string& output = "") {
    return testkit::RunProgramFile(kTool, args, {}, dir.path().string(), output.empty() ? "" : dir / output);
  }
  int Make(const std::string& ini, const std::string& file) {
    return Tool({"make", dir.Write(file + ".ini", ini), dir / file});
  }
  template <typename Record>
  Record Read(const std::string& file) {
    Record record;
    const std::string bytes = dir.Read(file);
    // The copy stops at the shorter of file and record, so a wrong file size does not show here;
    // the first test compares the size separately.
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.bytes.size()), record.bytes.begin());
    return record;
  }
  testkit::TempDir dir;
};

TEST_F(DropToolTest, MakesTheFieldsAtTheirOffsets) {
  ASSERT_EQ(Make("[drop]\nuserName = \"  Ann \\x41\\\\ \"\ntimeLeft = -5\nconnectBaudRate = 14400\n"
                 "doorArguments = 3 more words\nansiFlag = 1\n[bytes]\n1400 = de AD 01\n",
                 "VRXDOOR.DA0"),
            0);
  const DropFileRecord drop = Read<DropFileRecord>("VRXDOOR.DA0");
  EXPECT_EQ(dir.Read("VRXDOOR.DA0").size(), DropFileRecord::kSize);
  EXPECT_EQ(drop.userName(), "  Ann A\\ ");
  EXPECT_EQ(drop.timeLeft(), -5);
  EXPECT_EQ(drop.connectBaudRate(), 14400);
  EXPECT_EQ(drop.doorArguments(), "3 more words");
  EXPECT_EQ(drop.ansiFlag(), 1);
  EXPECT_EQ(drop.bytes[1400], 0xDE);
  EXPECT_EQ(drop.bytes[1402], 0x01);

  ASSERT_EQ(Make("[host]\nboardName = Night Board\ncomputerTypeNames.2 = Amiga\nportBase = 744\n", "VRXMAIN.CF0"), 0);
  const HostConfigRecord host = Read<HostConfigRecord>("VRXMAIN.CF0");
  EXPECT_EQ(dir.Read("VRXMAIN.CF0").size(), HostConfigRecord::kSize);
  EXPECT_EQ(host.boardName(), "Night Board");
  EXPECT_EQ(host.computerTypeName(2), "Amiga");
  EXPECT_EQ(host.portBase(), 744);
}

TEST_F(DropToolTest, ShowMakesTheSameFileAgainAndSetChangesInPlace) {
  std::string drop(DropFileRecord::kSize, '\0');
  // As 7 is odd, the pattern takes all 256 byte values before it repeats.
  for (std::size_t i = 0; i < drop.size(); ++i) drop[i] = static_cast<char>(i * 7 + 3);
  drop[0] = 10;  // texts with bytes of every kind
  dir.Write("VRXDOOR.DA0", drop);
  ASSERT_EQ(Tool({"show", dir / "VRXDOOR.DA0"}, "shown.ini"), 0);
  ASSERT_EQ(Tool({"make", dir / "shown.ini", dir / "again"}), 0);
  // Bytes inside a text field past its text carry no meaning and are not shown.
  std::string expected = drop;
  // A text field starts with its length byte: userName at offset 0 with length 10 keeps bytes 1 to
  // 10, and clearing starts at 11. A length past the field's end clears nothing.
  for (const RecordField& field : kDropFileFields)
    if (field.type == FieldType::kText)
      for (std::size_t i = field.offset + 1u + static_cast<uint8_t>(drop[field.offset]); i < field.offset + field.size;
           ++i)
        expected[i] = '\0';
  EXPECT_EQ(dir.Read("again"), expected);

  ASSERT_EQ(Tool({"set", dir / "again", "timeLeft=18", "userName=Bo"}), 0);
  const DropFileRecord changed = Read<DropFileRecord>("again");
  EXPECT_EQ(changed.timeLeft(), 18);
  EXPECT_EQ(changed.userName(), "Bo");
  EXPECT_EQ(changed.bytes[3], 0);  // the rest of the old name is cleared
  EXPECT_EQ(changed.bytes[1400], expected[1400]);
}

TEST_F(DropToolTest, BadDescriptionsAreErrors) {
  const char* bad[] = {
      "[drop]\nuserName = 0123456789012345678901234567890\n",  // 31 characters in a field of 30
      "[drop]\ntimeLeft = 32768\n",
      "[drop]\ncalls = -1\n",
      "[drop]\ncalls = 12x\n",
      "[drop]\nnoSuchField = 1\n",
      "[mystery]\ncalls = 1\n",
      "[drop]\nuserName = \\q\n",
      "calls = 1\n[bytes]\n1704 = 01\n",
      "no section line\n",
  };
  for (const char* ini : bad) {
    // The [drop] line put in front gives a section to the entries that bring none of their own.
    EXPECT_EQ(Make(std::string("[drop]\n") + ini, "out"), 1) << ini;
  }
  // With only 10 bytes, set must fail and leave the file as it was, while show still succeeds and
  // notes the shortness.
  dir.Write("short", std::string(10, '\0'));
  EXPECT_EQ(Tool({"set", dir / "short", "timeLeft=1"}), 1);
  EXPECT_EQ(dir.Read("short"), std::string(10, '\0'));
  EXPECT_EQ(Tool({"show", dir / "short"}, "shown.ini"), 0);
  EXPECT_NE(dir.Read("shown.ini").find("shorter than a record"), std::string::npos);
  EXPECT_EQ(Tool({"frobnicate"}), 2);
}

}  // namespace
}  // namespace qv
