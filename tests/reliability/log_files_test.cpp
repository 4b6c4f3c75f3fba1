// The door's log where it cannot be trusted: a FIFO, a symbolic link, a full disk, a file size
// limit. The session runs as always, nothing is written where nobody asked, one message says
// why, and every line the log holds is whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/door_process.h"
#include "testkit/soak.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A local caller shown one bulletin: the door ends by itself with 0, logging its start, the
// minutes written back and its end.
struct LocalNode {
  LocalNode() : board(QV_SOURCE_DIR, QV_BUILD_DIR, 0) {
    EXPECT_TRUE(board.Tool("set " + board.DropFile() + " localFlag=1 doorArguments=1 timeLeft=50"));
  }
  int Run(const std::string& log, std::vector<std::string> args = {}, const std::string& program = QV_DOOR_PATH) {
    return board.Start(program, "", {"QUORVELIN_LOG=" + log}, args)->Wait(20s);
  }
  int Occurrences(const std::string& text) {
    const std::string output = board.DoorOutput();
    int n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }
  testkit::DemoBoard board;
};

TEST(LogFiles, AFifoOrALinkGetsNothingAndTheSessionRuns) {
  LocalNode node;
  const std::string target = node.board.dir.Write("target.txt", "the target\n");
  const std::string fifo = node.board.dir / "fifo", link = node.board.dir / "link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(target, link);
  struct Case {
    std::string path;
    bool reader;  // a FIFO with someone reading it
    const char* kind;
  };
  for (const Case& c :
       {Case{fifo, false, "a FIFO"}, Case{fifo, true, "a FIFO"}, Case{link, false, "a symbolic link"}}) {
    SCOPED_TRACE(c.path + (c.reader ? " with a reader" : ""));
    const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    EXPECT_EQ(node.Run(c.path), 0) << node.board.DoorOutput();
    EXPECT_EQ(node.Occurrences("the log " + c.path + " is " + c.kind + ", not a regular file"), 1)
        << node.board.DoorOutput();
    EXPECT_NE(node.board.DoorOutput().find("end: exit code 0"), std::string::npos) << "the session did not run";
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO got something";
      close(reader);
    }
  }
  EXPECT_EQ(node.board.dir.Read("target.txt"), "the target\n");
}

// Every line of the log is whole: it ends with its newline and begins with its date.
void ExpectWholeLines(const std::string& log) {
  EXPECT_TRUE(log.empty() || log.back() == '\n') << "a line without its newline at the end";
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    EXPECT_TRUE(soak::IsDoorLogLine(line)) << "a torn line: " << line;
    at = end == std::string::npos ? log.size() : end + 1;
  }
}

// Whole lines of an earlier call, size bytes of them (the last one longer to fit).
std::string LinesUpTo(size_t size) {
  const std::string line = "2026-12-22T03:04:46+01:00 node 7 \"Ann Example\" a line of an earlier call\n";
  std::string lines;
  while (lines.size() + line.size() <= size) lines += line;
  lines.insert(lines.size() - 1, std::string(size - lines.size(), '.'));
  return lines;
}

// With 10, 60 or 150 bytes of room left (a full tmpfs of the tests' own, or a file size limit):
// the lines that fit go in whole, the rest not at all, and the session ends as usual.
TEST(LogFiles, OnAFullDiskOrAtTheFileSizeLimitEveryLineIsWhole) {
  soak::Figures figures{"log on a full disk"};
  const int runs = soak::Runs(3);
  for (int run = 0; run < runs; ++run) {
    const size_t room = std::array<size_t, 3>{10, 60, 150}[run % 3];
    for (bool tmpfs : {true, false}) {
      SCOPED_TRACE(std::to_string(room) + " bytes free, " + (tmpfs ? "a full tmpfs" : "a file size limit"));
      LocalNode node;
      ++figures.runs;
      std::string log;
      int code;
      if (tmpfs) {
        const std::string disk = node.board.dir.MakeDir("disk");
        if (std::system(("mount -t tmpfs -o size=16k tmpfs " + disk + " 2>/dev/null").c_str()) != 0) {
          --figures.runs;
          continue;  // only root mounts one: the file size limit below still runs
        }
        // The log's last page has room bytes left, and the rest of the disk is filled.
        log = disk + "/door.log";
        node.board.dir.Write("disk/door.log", LinesUpTo(4096 - room));
        (void)std::system(("dd if=/dev/zero of=" + disk + "/filler bs=4k 2>/dev/null").c_str());
        code = node.Run(log);
        const std::string lines = node.board.dir.Read("disk/door.log");
        umount2(disk.c_str(), MNT_DETACH);
        log = lines;
      } else {
        node.board.dir.Write("door.log", LinesUpTo(40000 - room));
        code = node.Run(node.board.dir / "door.log", {"--fsize=40000", "--", QV_DOOR_PATH}, "/usr/bin/prlimit");
        log = node.board.dir.Read("door.log");
      }
      if (code != 0) ++figures.crashes;
      if (!log.empty() && log.back() != '\n') ++figures.torn;
      EXPECT_EQ(code, 0) << node.board.DoorOutput();
      ExpectWholeLines(log);
      EXPECT_EQ(node.Occurrences("; the door goes on without its log"), 1) << node.board.DoorOutput();
    }
  }
}

}  // namespace
}  // namespace qv
