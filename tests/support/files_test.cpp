#include "support/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/test_machine.h"

namespace qv {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override { fileShareMode = 2; }

  // The file's lines as the display-file code sees them: characters up to the end of each
  // line, then the line end skipped, until the end of the file.
  std::vector<std::string> Lines(std::string_view content) {
    pc.dir.Write("SCREEN.ANS", content);
    SharedTextFile file;
    AssignSharedText(file, "C:\\SCREEN.ANS", true, true);
    EXPECT_EQ(ResetText(file), 0);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
      bool end = false;
      EXPECT_EQ(TextEof(file, end), 0);
      if (end) break;
      uint8_t ch;
      EXPECT_EQ(ReadTextChar(file, ch), 0);
      line.push_back(static_cast<char>(ch));
      // The question comes after the character, so the CR is still unread and stays out of the
      // line. At the end of the file the answer is true as well, which is how a last line without
      // CR gets stored.
      EXPECT_EQ(TextEoln(file, end), 0);
      if (end) {
        EXPECT_EQ(SkipTextLine(file), 0);
        lines.push_back(line);
        line.clear();
      }
    }
    EXPECT_EQ(CloseText(file), 0);
    return lines;
  }

  testkit::TestMachine pc;
};

// The arguments say what other programs may do. The low digit stays 2, reading and writing for
// this program, and the high digit is the DOS share field: 4 denies nothing, 2 denies writing, 3
// reading and 1 both.
TEST_F(FilesTest, SetShareMode) {
  struct Case {
    bool read, write;
    uint8_t mode;
  } cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
  for (const Case& c : cases) {
    SetShareMode(c.read, c.write);
    EXPECT_EQ(fileShareMode, c.mode);
  }
}

TEST_F(FilesTest, TextReadingRules) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(this->Lines("ab\r\ncd\r\n"), (Lines{"ab", "cd"}));
  EXPECT_EQ(this->Lines("ab\r\ncd"), (Lines{"ab", "cd"})) << "the end of the file ends a line";
  EXPECT_EQ(this->Lines("ab\ncd\n"), (Lines{"ab\ncd\n"})) << "a lone LF is an ordinary character";
  EXPECT_EQ(this->Lines("ab\r\n\ncd"), (Lines{"ab", "\ncd"})) << "only one LF is skipped";
  EXPECT_EQ(this->Lines("ab\rcd"), (Lines{"ab", "cd"}));
  EXPECT_EQ(this->Lines("ab\x1a"
                        "cd\r\n"),
            (Lines{"ab"}))
      << "Ctrl-Z is the end of the file";
  EXPECT_EQ(this->Lines("ab\r\x1a\n"), (Lines{"ab"})) << "skipping a line stops in front of Ctrl-Z";
  EXPECT_EQ(this->Lines(""), (Lines{}));
  std::string big(300, 'x');  // longer than the buffer: refilled on the way
  EXPECT_EQ(this->Lines(big + "\r\n" + big), (Lines{big, big}));
}

TEST_F(FilesTest, ReadingAtTheEndAndWholeLines) {
  pc.dir.Write("MENU.CF1", std::string(300, 'a') + "\r\nsecond\x1a");
  SharedTextFile file;
  AssignText(file, "C:\\MENU.CF1");
  ASSERT_EQ(ResetText(file), 0);
  EXPECT_EQ(file.dosOpenMode, 0x00);
  ShortText line;
  // ReadTextLine takes the 255 characters a ShortText holds and stays in the line, so the next
  // call gets the other 300 - 255 = 45.
  EXPECT_EQ(ReadTextLine(file, line), 0);
  EXPECT_EQ(line, std::string(255, 'a'));
  EXPECT_EQ(ReadTextLineAndSkip(file, line), 0);
  EXPECT_EQ(line, std::string(45, 'a')) << "the rest of a long line";
  EXPECT_EQ(ReadTextLineAndSkip(file, line), 0);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(ReadTextLineAndSkip(file, line), 0);
  EXPECT_EQ(line, "") << "a line past the end is empty";
  uint8_t ch = 0;
  // Reading a character at the end is no error: it gives 26, the Ctrl-Z code, and gives it again
  // on the next call, so a loop has to stop on TextEof and not on the return code.
  EXPECT_EQ(ReadTextChar(file, ch), 0);
  EXPECT_EQ(ch, 26);
  EXPECT_EQ(ReadTextChar(file, ch), 0);
  EXPECT_EQ(ch, 26);
  EXPECT_EQ(CloseText(file), 0);
  EXPECT_EQ(fileShareMode, 2) << "a plain text file leaves the share mode alone";
}

TEST_F(FilesTest, StateErrors) {
  SharedTextFile file;
  uint8_t ch;
  bool end;
  EXPECT_EQ(ResetText(file), kIoFileNotAssigned);
  AssignSharedText(file, "C:\\OUT.TXT", true, true);
  EXPECT_EQ(ReadTextChar(file, ch), kIoNotOpenForInput);
  EXPECT_EQ(TextEof(file, end), kIoNotOpenForInput);
  // end had no value before the call, so a failing TextEof sets it too: a loop that looks only at
  // the flag still stops.
  EXPECT_TRUE(end);
  EXPECT_EQ(WriteText(file, "x"), kIoNotOpenForOutput);
  EXPECT_EQ(CloseText(file), kIoFileNotOpen);
  ASSERT_EQ(RewriteText(file), 0);
  EXPECT_EQ(ReadTextChar(file, ch), kIoNotOpenForInput);
  EXPECT_EQ(CloseText(file), 0);
  EXPECT_EQ(file.mode, kTextClosed);
}

TEST_F(FilesTest, FailedOpensLeaveTheStreamClosedWithTheDosCode) {
  SharedTextFile file;
  AssignSharedText(file, "C:\\MISSING.ANS", true, true);
  EXPECT_EQ(ResetText(file), kDosFileNotFound);
  EXPECT_EQ(file.mode, kTextClosed);
  AssignSharedText(file, "C:\\NODIR\\X.ANS", true, true);
  EXPECT_EQ(ResetText(file), kDosPathNotFound);
  EXPECT_EQ(RewriteText(file), kDosPathNotFound);
  EXPECT_EQ(file.mode, kTextClosed);
}

TEST_F(FilesTest, RewriteEmptiesAndAppendAddsOrCreates) {
  pc.dir.Write("LOG.TXT", "old content");
  SharedTextFile file;
  AssignSharedText(file, "C:\\LOG.TXT", true, false);
  ASSERT_EQ(RewriteText(file), 0);
  // The low digit 1 is write access only; the high digit 2 comes from the flags true, false and
  // lets others read but not write.
  EXPECT_EQ(file.dosOpenMode, 0x21);
  EXPECT_EQ(file.mode, kTextOutput);
  EXPECT_EQ(WriteText(file, "new\r\n"), 0);
  EXPECT_EQ(WriteText(file, std::string(200, 'z')), 0);
  EXPECT_EQ(CloseText(file), 0);
  EXPECT_EQ(pc.dir.Read("LOG.TXT"), "new\r\n" + std::string(200, 'z'));

  AssignSharedText(file, "C:\\NEW.TXT", true, true);
  ASSERT_EQ(AppendText(file), 0);
  EXPECT_EQ(file.dosOpenMode, 0x42);
  EXPECT_EQ(file.mode, kTextOutput);
  WriteText(file, "one");
  CloseText(file);
  // Closing keeps the name, so the stream opens again without a new assign; the file exists now
  // and writing goes on behind "one".
  ASSERT_EQ(AppendText(file), 0);
  WriteText(file, "two");
  CloseText(file);
  EXPECT_EQ(pc.dir.Read("NEW.TXT"), "onetwo");
}

TEST_F(FilesTest, NameIsCutTo79Characters) {
  SharedTextFile file;
  AssignSharedText(file, std::string(100, 'N'), true, true);
  EXPECT_EQ(std::string(file.name), std::string(79, 'N'));
  EXPECT_EQ(file.handle, 0xFFFF);
  EXPECT_EQ(file.mode, kTextClosed);
  EXPECT_EQ(file.bufferSize, 128);
  EXPECT_EQ(file.bufferPtr, file.buffer);
}

TEST_F(FilesTest, FileExistsOnlyForAPlainFile) {
  const std::string longName(70, 'L');  // with "C:\TOOLS\" in front: 79 characters
  pc.dir.Write("TOOLS/BULL01.ANS", "ans");
  pc.dir.Write("TOOLS/" + longName, "long");
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {"C:\\TOOLS\\BULL01.ANS", true},
      {"C:\\TOOLS", false},  // a directory is no file
      {"C:\\TOOLS\\NONE", false},
      {"C:\\TOOLS\\" + longName + ".ANS", true},  // the name ends at 79 characters
  };
  // The last name has 83 characters; cut to 79 it loses .ANS and is the name of the file written
  // above.
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

TEST_F(FilesTest, SharingWithAnotherWriter) {
  pc.dir.Write("BULL01", "bulletin");
  DosHandle host;
  ASSERT_EQ(pc.dos.Open("C:\\BULL01", 0x42, host), kDosOk);  // the host writes, denying nothing
  SharedTextFile file;
  AssignSharedText(file, "C:\\BULL01", true, true);
  ASSERT_EQ(ResetText(file), 0);
  EXPECT_EQ(file.dosOpenMode, 0x40);
  CloseText(file);
  pc.dos.Close(host);

  ASSERT_EQ(pc.dos.Open("C:\\BULL01", 0x21, host), kDosOk);  // now denying write
  // This side now asks for writing as well, which the host's handle denies, so the open fails.
  SetShareMode(true, false);
  RecordFile record;
  EXPECT_EQ(OpenRecordFile(record, "C:\\BULL01", 8), kDosSharingViolation);
  pc.dos.Close(host);
}

TEST_F(FilesTest, RecordFiles) {
  pc.dir.Write("CONFER.CFG", "AAAABBBBCC");
  SetShareMode(true, false);
  RecordFile file;
  // One byte more than a record of 4, so the text stays ended by a zero for EXPECT_STREQ.
  char record[5] = {};
  EXPECT_EQ(ReadRecord(file, record), kIoFileNotOpen);
  ASSERT_EQ(OpenRecordFile(file, "C:\\confer.cfg", 4), 0);
  EXPECT_EQ(ReadRecord(file, record), 0);
  EXPECT_STREQ(record, "AAAA");
  // Reads and writes move on by one record: back at 0, the write covers AAAA and the next read
  // gets BBBB.
  EXPECT_EQ(SeekRecord(file, 0), 0);
  EXPECT_EQ(WriteRecord(file, "aaaa"), 0);
  EXPECT_EQ(ReadRecord(file, record), 0);
  EXPECT_STREQ(record, "BBBB");
  EXPECT_EQ(ReadRecord(file, record), kIoReadPastEnd) << "a partial record";
  // Seeking past the end succeeds, here to byte 28 of a 10-byte file; it is the read that reports
  // it.
  EXPECT_EQ(SeekRecord(file, 7), 0);
  EXPECT_EQ(ReadRecord(file, record), kIoReadPastEnd);
  EXPECT_EQ(CloseRecordFile(file), 0);
  EXPECT_EQ(CloseRecordFile(file), kIoFileNotOpen);
  EXPECT_EQ(pc.dir.Read("CONFER.CFG"), "aaaaBBBBCC");
  EXPECT_EQ(OpenRecordFile(file, "C:\\BBS.DAT", 131), kDosFileNotFound);
  EXPECT_FALSE(file.open);
}

}  // namespace
}  // namespace qv
