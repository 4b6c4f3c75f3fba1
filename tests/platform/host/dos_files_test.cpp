/*
 * Runs LinuxDos, the DOS file calls, against a temporary directory whose subdirectories stand for
 * drives C: and H:. The fixture writes a small tree; the tests then act through dos with DOS names
 * and check the outcome through the returned codes and through dir, which looks at the disk
 * directly. Sharing is tested against forked processes that open the same file and are kept in
 * step through pipes. The last group rewrites a file through a handle and checks after the close
 * whether it was replaced or changed in place, and that a failure left the old content.
 */
#include "platform/host/board/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testkit/fake_clock.h"
#include "testkit/file_size_limit.h"
#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

// The index is the drive letter counted from A, so 2 is C: and 7 is H:. The other entries stay
// empty, and BadNamesGiveDosCodes uses D: as a drive that is not mapped.
std::array<std::string, 26> DrivesOf(const testkit::TempDir& dir) {
  std::array<std::string, 26> drives;
  drives[2] = dir / "c";
  drives[7] = dir / "home";
  return drives;
}

class DosFilesTest : public ::testing::Test {
 protected:
  // The names differ in case on purpose, so that lookups have something to fold. The file
  // "outside" lies next to the two drive directories: a path that climbed above a drive's root
  // would find it.
  DosFilesTest() {
    dir.Write("c/TOOLS/KVR_LX10.CF1", "config");
    dir.Write("c/TOOLS/bull01", "lower");
    dir.Write("c/Mixed/Case.Txt", "mixed");
    dir.Write("c/plain", "plain");
    dir.Write("home/VRXDOOR.DA0", "drop");
    dir.Write("outside", "outside the drive");
  }
  // Reads at most 100 bytes, so expected contents must be shorter than that. A failed open comes
  // back as "<error>", which lets a test compare refusals and contents in the same way.
  std::string Content(std::string_view name) {
    DosHandle h;
    if (dos.Open(name, 0x40, h) != kDosOk) return "<error>";
    char buffer[100];
    uint16_t done = 0;
    dos.Read(h, buffer, sizeof buffer, done);
    dos.Close(h);
    return std::string(buffer, done);
  }
  // Closes what it opened at once, so one check leaves no handle behind that could cause a sharing
  // violation in the next.
  uint16_t OpenResult(std::string_view name, uint8_t mode = 0x40) {
    DosHandle h;
    uint16_t result = dos.Open(name, mode, h);
    if (result == kDosOk) dos.Close(h);
    return result;
  }

  testkit::TempDir dir;
  testkit::FakeClock clock;
  // Declared after dir and clock because its initialiser uses both, and members are initialised in
  // the order of declaration.
  LinuxDos dos{clock, DrivesOf(dir)};
};

TEST_F(DosFilesTest, NamesResolveCaseInsensitivelyWithEitherSeparator) {
  EXPECT_EQ(Content("C:\\TOOLS\\KVR_LX10.CF1"), "config");
  EXPECT_EQ(Content("c:/tools/kvr_lx10.cf1"), "config");
  EXPECT_EQ(Content("C:\\TOOLS\\BULL01"), "lower");
  EXPECT_EQ(Content("C:\\mixed\\CASE.TXT"), "mixed");
  // Without a separator after the colon the path is still found from the drive's root here; the
  // doubled separator and the "." add nothing to it.
  EXPECT_EQ(Content("C:MIXED\\\\.\\case.txt"), "mixed");
  EXPECT_EQ(Content("H:\\vrxdoor.da0"), "drop");
  // Relative to the working directory, so that the name fits its 79 characters however long
  // the temporary directory's path is.
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory belongs to the whole process. The check that follows is an EXPECT, which
  // carries on after a failure, so the old directory is put back either way.
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(Content("home/vrxdoor.da0"), "drop") << "a name without a drive is a native path";
  std::filesystem::current_path(before);
}

TEST_F(DosFilesTest, AnExactMatchWinsOverOtherCases) {
  dir.Write("c/Same", "mixed");
  dir.Write("c/SAME", "upper");
  EXPECT_EQ(Content("C:\\SAME"), "upper");
  EXPECT_EQ(Content("C:\\Same"), "mixed");
  // The two names first differ at their second letter, where 'A' (65) sorts before 'a' (97), so
  // SAME comes before Same.
  EXPECT_EQ(Content("C:\\same"), "upper") << "no exact match: the first by byte order";
}

TEST_F(DosFilesTest, DotDotNeverClimbsAboveADrivesRoot) {
  EXPECT_EQ(Content("C:\\..\\..\\PLAIN"), "plain");
  EXPECT_EQ(Content("C:\\TOOLS\\..\\..\\..\\plain"), "plain");
  // The file does exist one level above the drive, so "not found" shows that the ".." was dropped
  // at the root. The next check tries the same from H: towards C:'s directory.
  EXPECT_EQ(OpenResult("C:\\..\\outside"), kDosFileNotFound);
  EXPECT_EQ(Content("H:\\..\\C\\PLAIN"), "<error>");
}

TEST_F(DosFilesTest, BadNamesGiveDosCodes) {
  // The name with a NUL is given its length, 9, because a string made from the bare literal would
  // end after "PL". The long name has 3 + 77 = 80 characters, one over the limit; the 79-character
  // one at the end of the test passes the length check and is merely not found.
  struct Case {
    std::string name;
    uint16_t code;
  } cases[] = {
      {"", kDosFileNotFound},
      {std::string("C:\\PL\0AIN", 9), kDosFileNotFound},
      {"C:\\" + std::string(77, 'A'), kDosPathNotFound},  // 80 characters
      {"D:\\PLAIN", kDosPathNotFound},                    // a drive that is not mapped
      {"1:\\PLAIN", kDosPathNotFound},
      {"C:\\PLAIN\\X", kDosPathNotFound},  // a file used as a directory
      {"C:\\NOPE\\X", kDosPathNotFound},
      {"C:\\NOPE", kDosFileNotFound},
      {"C:\\TOOLS", kDosAccessDenied},  // a directory is not a file
      {"C:\\", kDosAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenResult(c.name), c.code) << c.name;
  DosHandle h;
  for (const Case& c : cases) {
    // Creating it would also spoil the later GetAttributes check, which expects C:\NOPE to be
    // missing.
    if (c.name == "C:\\NOPE") continue;  // the one name that can be made
    EXPECT_NE(dos.Create(c.name, 0, h), kDosOk) << c.name;
  }
  // A pipe is no file: refused at once, instead of an open that waits for a writer.
  ASSERT_EQ(mkfifo((dir / "c/PIPE").c_str(), 0600), 0);
  EXPECT_EQ(OpenResult("C:\\PIPE", 0x40), kDosAccessDenied);
  EXPECT_EQ(OpenResult("C:\\PIPE", 0x41), kDosAccessDenied);
  uint8_t attributes;
  EXPECT_EQ(dos.GetAttributes("C:\\PLAIN\\X", attributes), kDosPathNotFound);
  EXPECT_EQ(dos.GetAttributes("C:\\NOPE", attributes), kDosFileNotFound);
  EXPECT_EQ(OpenResult("C:\\" + std::string(76, 'A')), kDosFileNotFound) << "79 characters are fine";
}

TEST_F(DosFilesTest, HandlesAccessAndOpenModes) {
  DosHandle h;
  // The low bits of the mode hold the access, 0 to 2, and the high ones the sharing, 0x00 to 0x40.
  // 0x43 asks for access 3 and 0x50 for a sharing mode past deny none, so both are refused.
  EXPECT_EQ(dos.Open("C:\\PLAIN", 0x43, h), kDosBadAccessCode);
  EXPECT_EQ(dos.Open("C:\\PLAIN", 0x50, h), kDosBadAccessCode);
  ASSERT_EQ(dos.Open("C:\\PLAIN", 0x41, h), kDosOk);
  char buffer[8];
  uint16_t done = 99;
  EXPECT_EQ(dos.Read(h, buffer, 8, done), kDosAccessDenied);
  EXPECT_EQ(dos.Write(h, "PL", 2, done), kDosOk);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(dos.Close(h), kDosOk);
  EXPECT_EQ(dos.Close(h), kDosBadHandle);
  EXPECT_EQ(dos.Read(3, buffer, 8, done), kDosBadHandle);
  // Opening for writing does not empty the file: two bytes went over the start of "plain" and the
  // other three stayed.
  EXPECT_EQ(Content("C:\\PLAIN"), "PLain");

  ASSERT_EQ(dos.Open("C:\\PLAIN", 0x40, h), kDosOk);
  EXPECT_EQ(dos.Write(h, "x", 1, done), kDosAccessDenied);
  uint32_t position;
  // The second argument says where the offset counts from: 2 is the end, 0 the start. Offset 0
  // from the end gives the length, 5; from position 3 a read of 8 bytes then yields the remaining
  // two.
  EXPECT_EQ(dos.Seek(h, 2, 0, position), kDosOk);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(dos.Seek(h, 0, 3, position), kDosOk);
  EXPECT_EQ(dos.Read(h, buffer, 8, done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "in") << "a short read only at the end";
  EXPECT_NE(dos.Seek(h, 0, -1, position), kDosOk);
  dos.Close(h);

  // Create empties a file; a write of nothing cuts it at the position.
  ASSERT_EQ(dos.Create("C:\\TOOLS\\NEW.TXT", 0, h), kDosOk);
  dos.Write(h, "abcdef", 6, done);
  dos.Seek(h, 0, 2, position);
  dos.Write(h, "", 0, done);
  dos.Close(h);
  EXPECT_EQ(dir.Read("c/TOOLS/NEW.TXT"), "ab");
  // The lookup ignores case for Create as well. Had it made a second file under the lower-case
  // name, NEW.TXT would still hold "ab" below.
  ASSERT_EQ(dos.Create("c:\\tools\\new.txt", 0, h), kDosOk) << "found as TOOLS/NEW.TXT";
  dos.Close(h);
  EXPECT_EQ(dir.Read("c/TOOLS/NEW.TXT"), "");

  uint8_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("C:\\TOOLS", attributes), kDosOk);
  EXPECT_EQ(attributes & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(dos.GetAttributes("C:\\plain", attributes), kDosOk);
  EXPECT_EQ(attributes & kAttrDirectory, 0);
}

TEST_F(DosFilesTest, TooManyOpenFiles) {
  std::vector<DosHandle> handles;
  DosHandle h;
  while (dos.Open("C:\\PLAIN", 0x40, h) == kDosOk) handles.push_back(h);
  // Deny none lets the same file be opened again and again, so the loop stops when the handles run
  // out and not at a sharing violation. The test holds no other handle, so the count is the full
  // number for files.
  EXPECT_EQ(handles.size(), kDosHandles - kFirstFileHandle);
  EXPECT_EQ(dos.Open("C:\\PLAIN", 0x40, h), kDosTooManyOpenFiles);
  dos.Close(handles.back());
  EXPECT_EQ(dos.Open("C:\\PLAIN", 0x40, h), kDosOk);
  EXPECT_EQ(h, handles.back()) << "the freed handle is used again";
}

// Another process that holds a file open with an open mode until it is let go.
class OtherProcess {
 public:
  // Returns once the child has tried its open, so opened is settled and a hold is in force when
  // the caller goes on. The child reports 'o' or 'e' and then blocks on the release pipe. EXPECT
  // is used because an ASSERT returns from its function, which a constructor does not allow.
  OtherProcess(const testkit::TempDir& dir, const char* name, uint8_t openMode) {
    EXPECT_EQ(pipe(ready_), 0);
    EXPECT_EQ(pipe(release_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      testkit::FakeClock clock;
      LinuxDos dos(clock, DrivesOf(dir));
      DosHandle h;
      char result = dos.Open(name, openMode, h) == kDosOk ? 'o' : 'e';
      char ignored;
      if (write(ready_[1], &result, 1) == 1) (void)!read(release_[0], &ignored, 1);
      // Ends the child without running destructors or exit handlers: the fixture and test state
      // copied by the fork belong to the parent. The kernel closes the child's files, which ends
      // its hold.
      _exit(0);
    }
    char result = 0;
    EXPECT_EQ(read(ready_[0], &result, 1), 1);
    opened = result == 'o';
  }
  // Sends a byte instead of just closing the pipe, because the child has its own copy of the write
  // end and would never see an end of file. Waiting for the child makes sure its hold is gone
  // before the next case opens the file.
  ~OtherProcess() {
    (void)!write(release_[1], "x", 1);
    int status;
    waitpid(pid_, &status, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }
  bool opened = false;

 private:
  pid_t pid_;
  int ready_[2];
  int release_[2];
};

// An open mode is one access value joined with one sharing value: kReadWrite | kDenyAll is 0x12,
// and the 0x40 used elsewhere is a read with deny none.
constexpr uint8_t kRead = 0, kWrite = 1, kReadWrite = 2;
constexpr uint8_t kCompat = 0x00, kDenyAll = 0x10, kDenyWrite = 0x20, kDenyRead = 0x30, kDenyNone = 0x40;

TEST_F(DosFilesTest, SharingModesHoldBetweenProcesses) {
  // The check works in both directions: the newcomer's access against what the holder denies, and
  // the holder's access against what the newcomer denies. A holder with 0x42 denies nothing, yet a
  // reader with 0x20 is refused because it denies the writing the holder already has.
  struct Case {
    uint8_t held;
    uint8_t wanted;
    uint16_t result;
  } cases[] = {
      // Deny write stops a second writer, not a reader.
      {kWrite | kDenyWrite, kWrite | kDenyNone, kDosSharingViolation},
      {kWrite | kDenyWrite, kReadWrite | kDenyNone, kDosSharingViolation},
      {kWrite | kDenyWrite, kRead | kDenyNone, kDosOk},
      {kRead | kDenyWrite, kRead | kDenyWrite, kDosOk},
      // Deny read and write stops every other open.
      {kReadWrite | kDenyAll, kRead | kDenyNone, kDosSharingViolation},
      {kReadWrite | kDenyAll, kWrite | kDenyNone, kDosSharingViolation},
      {kRead | kDenyAll, kRead | kCompat, kDosSharingViolation},
      // Deny none lets all in that do not deny what the holder does.
      {kReadWrite | kDenyNone, kReadWrite | kDenyNone, kDosOk},
      {kReadWrite | kDenyNone, kRead | kDenyNone, kDosOk},  // a display file while the host writes
      {kReadWrite | kDenyNone, kWrite | kCompat, kDosOk},
      {kReadWrite | kDenyNone, kRead | kDenyWrite, kDosSharingViolation},
      {kRead | kDenyNone, kRead | kDenyRead, kDosSharingViolation},
      {kRead | kDenyNone, kReadWrite | kDenyWrite, kDosOk},
      // Deny read.
      {kWrite | kDenyRead, kRead | kDenyNone, kDosSharingViolation},
      {kWrite | kDenyRead, kWrite | kDenyNone, kDosOk},
      // Compatibility mode counts as deny none.
      {kReadWrite | kCompat, kReadWrite | kDenyNone, kDosOk},
      {kReadWrite | kCompat, kRead | kDenyWrite, kDosSharingViolation},
  };
  for (const Case& c : cases) {
    OtherProcess other(dir, "H:\\VRXDOOR.DA0", c.held);
    // Without a holder the second open would succeed for the wrong reason.
    ASSERT_TRUE(other.opened);
    EXPECT_EQ(OpenResult("H:\\VRXDOOR.DA0", c.wanted), c.result)
        << "held 0x" << std::hex << int(c.held) << ", wanted 0x" << int(c.wanted);
  }
  EXPECT_EQ(OpenResult("H:\\VRXDOOR.DA0", kReadWrite | kDenyAll), kDosOk) << "the other process has gone";
}

TEST_F(DosFilesTest, OfTwoExclusiveOpensAtOnceOnlyOneGetsIn) {
  // Both processes start their open at the same moment; the check under the lock on +4 lets
  // exactly one of them hold the file.
  for (int round = 0; round < 20; ++round) {
    // The go pipe carries two bytes in turn: the first starts the child's open, the second lets it
    // exit. The second is sent only after the child's result has been read from done, so the child
    // cannot take it too early.
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
      testkit::FakeClock childClock;
      LinuxDos other(childClock, DrivesOf(dir));
      char c;
      (void)!read(go[0], &c, 1);
      DosHandle h;
      char result = other.Open("H:\\VRXDOOR.DA0", kReadWrite | kDenyAll, h) == kDosOk ? 'o' : 'e';
      (void)!write(done[1], &result, 1);
      (void)!read(go[0], &c, 1);  // hold the file until the parent has tried
      _exit(0);
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    DosHandle h;
    bool mine = dos.Open("H:\\VRXDOOR.DA0", kReadWrite | kDenyAll, h) == kDosOk;
    char theirs = 0;
    ASSERT_EQ(read(done[0], &theirs, 1), 1);
    // Fails both when the two opens succeed and when neither does. Each side keeps its handle
    // until the other has tried, so an early close cannot let both in.
    EXPECT_NE(mine, theirs == 'o') << "round " << round;
    if (mine) dos.Close(h);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status;
    waitpid(child, &status, 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
  }
}

TEST_F(DosFilesTest, SharingHoldsBetweenHandlesAndForCreate) {
  DosHandle exclusive;
  ASSERT_EQ(dos.Open("H:\\VRXDOOR.DA0", kReadWrite | kDenyAll, exclusive), kDosOk);
  // First a second handle of the same LinuxDos meets the exclusive one, then a handle in another
  // process: both have to be refused.
  EXPECT_EQ(OpenResult("H:\\VRXDOOR.DA0", kRead | kDenyNone), kDosSharingViolation);
  {
    OtherProcess other(dir, "H:\\VRXDOOR.DA0", kRead | kDenyNone);
    EXPECT_FALSE(other.opened);
  }
  DosHandle created;
  // Create empties an existing file, so the sharing check has to come before the truncation; the
  // content check below would show the wrong order.
  EXPECT_EQ(dos.Create("H:\\VRXDOOR.DA0", 0, created), kDosSharingViolation);
  EXPECT_EQ(dir.Read("home/VRXDOOR.DA0"), "drop") << "a refused create leaves the file as it was";
  dos.Close(exclusive);
  EXPECT_EQ(OpenResult("H:\\VRXDOOR.DA0", kRead | kDenyNone), kDosOk);
}

TEST_F(DosFilesTest, ANodesServedFileReadsFromMemoryAndTakesNoWrites) {
  dos.ServeNodeFile("VRXDOOR.DA", {'m', 'e', 'm', 'o', 'r', 'y'});
  // Served in place of the one on the disk, wherever the door looks, under any node number.
  for (const char* name : {"H:\\VRXDOOR.DA0", "vrxdoor.da12", "Z:\\NOWHERE\\VRXDOOR.DA3"})
    EXPECT_EQ(Content(name), "memory") << name;
  uint8_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("C:\\VRXDOOR.DA7", attributes), kDosOk);
  EXPECT_EQ(attributes, kAttrArchive);
  // The served name must be followed by digits up to its end: these have no digit, a letter, or
  // more text after the digit. Z: above is not mapped and still served, so the match does not
  // depend on the drive.
  for (const char* name : {"H:\\VRXDOOR.DA", "H:\\VRXDOOR.DAX", "H:\\VRXDOOR.DA0.BAK"})
    EXPECT_NE(Content(name), "memory") << name;

  DosHandle h;
  ASSERT_EQ(dos.Open("H:\\VRXDOOR.DA0", 0x12, h), kDosOk);
  uint32_t position = 0;
  // The served content is 6 bytes long, so two back from the end is position 4 and the read gives
  // "ry".
  EXPECT_EQ(dos.Seek(h, 2, -2, position), kDosOk);
  EXPECT_EQ(position, 4u);
  char buffer[8];
  uint16_t done = 0;
  EXPECT_EQ(dos.Read(h, buffer, sizeof buffer, done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "ry");
  EXPECT_EQ(dos.Seek(h, 0, 0, position), kDosOk);
  // The write reports all 4 bytes as done but changes neither the served content nor the file on
  // the disk; the reads after the closes confirm both. Create likewise succeeds without making a
  // file.
  EXPECT_EQ(dos.Write(h, "XXXX", 4, done), kDosOk);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(dos.Close(h), kDosOk);
  ASSERT_EQ(dos.Create("H:\\VRXDOOR.DA5", 0, h), kDosOk);
  EXPECT_EQ(dos.Close(h), kDosOk);
  EXPECT_EQ(Content("H:\\VRXDOOR.DA0"), "memory");
  EXPECT_EQ(dir.Read("home/VRXDOOR.DA0"), "drop");
  EXPECT_FALSE(std::filesystem::exists(dir / "home/VRXDOOR.DA5"));
}

// The host's file rewritten as the session end does: opened for writing with deny all, a record
// written over the start, closed. It is replaced whole, or rewritten in place where replacing it
// would change what others see; a failed write leaves it as it was.
class RewriteTest : public DosFilesTest {
 protected:
  RewriteTest() {
    dos.SetReport([this](const std::string& message) { reports += message + "\n"; });
  }
  // Writes text over the start of the drop file; the codes of the write and the close.
  std::pair<uint16_t, uint16_t> WriteBack(const std::string& text) {
    DosHandle h;
    EXPECT_EQ(dos.Open("H:\\VRXDOOR.DA0", kReadWrite | kDenyAll, h), kDosOk);
    uint16_t done = 0;
    uint16_t wrote = dos.Write(h, text.data(), static_cast<uint16_t>(text.size()), done);
    // A short write that reports success is turned into a nonzero code, so callers can take zero
    // to mean that all the text was accepted. The close has its own code because a failure may
    // only show there.
    if (wrote == kDosOk && done < text.size()) wrote = 101;
    return {wrote, dos.Close(h)};
  }
  // Tells the two ways of rewriting apart: a replaced file has a new inode number, one rewritten
  // in place keeps its old one.
  ino_t Inode() {
    struct stat st;
    stat((dir / "home/VRXDOOR.DA0").c_str(), &st);
    return st.st_ino;
  }
  size_t FilesInHome() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "home")) ++n;
    return n;
  }
  // Stays empty when the file is replaced whole; a rewrite in place adds a message with the
  // reason.
  std::string reports;
};

TEST_F(RewriteTest, TheFileIsReplacedWholeWithItsPermissions) {
  dir.Write("home/VRXDOOR.DA0", "old record and the rest");
  chmod((dir / "home/VRXDOOR.DA0").c_str(), 0640);
  ino_t before = Inode();
  EXPECT_EQ(WriteBack("NEW"), std::make_pair(uint16_t{0}, uint16_t{0}));
  // Only the first three bytes were written, so the replacement must also carry over the rest of
  // the old content.
  EXPECT_EQ(dir.Read("home/VRXDOOR.DA0"), "NEW record and the rest");
  EXPECT_NE(Inode(), before);
  struct stat st;
  stat((dir / "home/VRXDOOR.DA0").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesInHome(), 1u) << "nothing left beside it";
  EXPECT_EQ(reports, "");
}

TEST_F(RewriteTest, WhereReplacingWouldChangeWhatOthersSeeItIsRewrittenInPlace) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* reason;
  };
  // The lambda below sets this by reference. The descriptor comes from a plain open outside dos,
  // which stands in for the other program.
  int heldOpen = -1;
  const Case cases[] = {
      {"another program holds it open", [&] { heldOpen = open((dir / "home/VRXDOOR.DA0").c_str(), O_RDONLY); },
       "another program holds it open"},
      {"a hard link", [&] { link((dir / "home/VRXDOOR.DA0").c_str(), (dir / "home/link").c_str()); }, "other names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    dir.Write("home/VRXDOOR.DA0", "old record");
    c.arrange();
    ino_t before = Inode();
    EXPECT_EQ(WriteBack("NEW"), std::make_pair(uint16_t{0}, uint16_t{0}));
    EXPECT_EQ(dir.Read("home/VRXDOOR.DA0"), "NEW record");
    EXPECT_EQ(Inode(), before);
    EXPECT_NE(reports.find(c.reason), std::string::npos) << reports;
    // Undoes the arrangement so that the next case has a single reason to be rewritten in place.
    // The unlink simply fails in the case that made no link.
    if (heldOpen >= 0) close(heldOpen);
    heldOpen = -1;
    unlink((dir / "home/link").c_str());
  }
}

// A write that fails part-way (here the file size limit, in a child so that the limit stays
// there) leaves the old file, beside or in place.
TEST_F(RewriteTest, AFailedWriteLeavesTheOldFileWhole) {
  // The write of 2500 bytes crosses the 2000-byte limit part-way. In place, the bytes below the
  // limit can already have been overwritten by then, so the old content has to be put back.
  const std::string old(3000, 'o');
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "beside");
    dir.Write("home/VRXDOOR.DA0", old);
    // An extra open descriptor forces the rewrite in place, as in the test above; without it the
    // new content is written beside the file.
    int held = inPlace ? open((dir / "home/VRXDOOR.DA0").c_str(), O_RDONLY) : -1;
    EXPECT_TRUE(testkit::WithFileSizeLimit(2000, [&] {
      auto [wrote, closed] = WriteBack(std::string(2500, 'N'));
      // The child exits with 0 when either the write or the close reported the failure, and the
      // expectation around the call depends on that.
      _exit(wrote != 0 || closed != 0 ? 0 : 1);
    })) << "the failure was not reported";
    EXPECT_TRUE(dir.Read("home/VRXDOOR.DA0") == old) << "the old file is not whole";
    // The unfinished new file must be gone too, not only the old content kept.
    EXPECT_EQ(FilesInHome(), 1u);
    if (held >= 0) close(held);
  }
}

}  // namespace
}  // namespace qv::host
