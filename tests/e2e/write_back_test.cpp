// The built door writing the host's drop file back where the disk says no: a file size limit,
// a full disk, a read-only file system. The host's file is whole afterwards (the old one or the
// new one), the door ends with its designed code, and standard error says what happened.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 20s;
constexpr size_t kTimeLeft = 1317;  // the two bytes of the drop file's minutes

class WriteBack : public ::testing::Test {
 protected:
  WriteBack() : board(QV_SOURCE_DIR, QV_BUILD_DIR, 0) {
    // A local caller shown one bulletin: the door ends by itself and writes the file back.
    EXPECT_TRUE(board.Tool("set " + board.DropFile() + " localFlag=1 doorArguments=1 timeLeft=50"));
  }
  ~WriteBack() override {
    if (mounted) umount2(home.c_str(), MNT_DETACH);
  }
  // The host's home on a tmpfs of its own (root only); false when there can be none.
  bool HomeOnTmpfs() {
    home = board.dir.MakeDir("tmpfs-home");
    std::string command = "mount -t tmpfs -o size=256k tmpfs " + home + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    mounted = true;
    std::filesystem::copy(board.drive + "/VRX", home, std::filesystem::copy_options::recursive);
    return true;
  }
  int RunDoor(const std::string& program, const std::vector<std::string>& args,
              std::vector<std::string> environment = {}) {
    auto door = board.Start(program, "", std::move(environment), args);
    return door->Wait(kBound);
  }
  // The drop file is the old one, or the old one with only its minutes changed.
  static bool Whole(const std::string& now, const std::string& old) {
    if (now.size() != old.size()) return false;
    std::string same = now;
    same[kTimeLeft] = old[kTimeLeft];
    same[kTimeLeft + 1] = old[kTimeLeft + 1];
    return same == old;
  }

  testkit::DemoBoard board;
  std::string home;
  bool mounted = false;
};

TEST_F(WriteBack, AFileSizeLimitIsAWriteErrorNotTheEndOfTheDoor) {
  const std::string old = board.dir.Read("C/VRX/VRXDOOR.DA0");
  // Below one record: neither a copy beside it nor the record in place can be written.
  int code = RunDoor("/usr/bin/prlimit", {"--fsize=1000", "--", QV_DOOR_PATH});
  EXPECT_TRUE(code == 5 || code == 101) << code << " " << board.DoorOutput();
  EXPECT_TRUE(board.dir.Read("C/VRX/VRXDOOR.DA0") == old) << "the drop file is not the old one";
  EXPECT_NE(board.DoorOutput().find("VRXDOOR.DA0: not rewritten"), std::string::npos) << board.DoorOutput();
}

TEST_F(WriteBack, OnAFullDiskTheFileIsRewrittenInPlace) {
  if (!HomeOnTmpfs()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  const std::string old = board.dir.Read("tmpfs-home/VRXDOOR.DA0");
  std::system(("dd if=/dev/zero of=" + home + "/filler bs=4k 2>/dev/null").c_str());  // until the disk is full
  EXPECT_EQ(RunDoor(QV_DOOR_PATH, {}, {"QUORVELIN_DRIVE_H=" + home, "VRXHOME=H:\\"}), 0) << board.DoorOutput();
  const std::string now = board.dir.Read("tmpfs-home/VRXDOOR.DA0");
  EXPECT_TRUE(Whole(now, old)) << "the drop file is torn";
  EXPECT_NE(board.DoorOutput().find("VRXDOOR.DA0: rewritten in place: no room for a copy beside it"), std::string::npos)
      << board.DoorOutput();
}

TEST_F(WriteBack, OnAReadOnlyFileSystemTheFileIsKeptAndTheReasonSaid) {
  if (!HomeOnTmpfs()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  const std::string old = board.dir.Read("tmpfs-home/VRXDOOR.DA0");
  ASSERT_EQ(std::system(("mount -o remount,ro " + home).c_str()), 0);
  EXPECT_EQ(RunDoor(QV_DOOR_PATH, {}, {"QUORVELIN_DRIVE_H=" + home, "VRXHOME=H:\\"}), 0) << board.DoorOutput();
  EXPECT_TRUE(board.dir.Read("tmpfs-home/VRXDOOR.DA0") == old);
  EXPECT_NE(board.DoorOutput().find("VRXDOOR.DA0: cannot be opened for writing: Read-only file system"),
            std::string::npos)
      << board.DoorOutput();
}

}  // namespace
}  // namespace qv
