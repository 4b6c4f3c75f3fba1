/*
 * Starts real programs through HostPrograms and checks their arguments, their input and output,
 * their exit status and how they are ended, and also which paths are accepted as files to send.
 * Reads and writes on a Program do not wait, so the tests loop over them and sleep in the shared
 * Poller, which wakes when output comes. The commands used are ordinary shell utilities, so the
 * tests need a Unix environment.
 */
#include "platform/host/programs/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "testkit/testkit.h"

namespace qv::host {
namespace {

class ProgramsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Program> Start(const std::string& program, const std::vector<std::string>& arguments) {
    std::string error;
    std::unique_ptr<Program> started = programs.Start(program, arguments, error);
    EXPECT_NE(started, nullptr) << error;
    return started;
  }

  // What the program writes until it ends (or 20 seconds pass), and its status (-1: no end).
  std::string Output(Program& program, int& status, const std::string& input = "") {
    std::string out;
    size_t written = 0;
    status = -1;
    // At most 2000 waits of 10,000 microseconds each. The loop writes and reads in turn because a
    // program blocked on a full output pipe stops taking input; sending all the input first could
    // leave both sides stuck.
    for (int wait = 0; wait < 2000; ++wait) {
      // Write may take only part of what is offered, so the next round goes on from the count so
      // far.
      written += program.Write(reinterpret_cast<const uint8_t*>(input.data()) + written, input.size() - written);
      uint8_t bytes[1000];
      while (size_t got = program.Read(bytes, sizeof bytes)) out.append(reinterpret_cast<char*>(bytes), got);
      if (program.Ended(status)) break;
      poller.Wait(10000);
    }
    return out;
  }

  testkit::FakeClock clock;
  testkit::FakeWait fakeWait{clock};
  Machine machine{clock, fakeWait};
  Poller poller;
  // Declared last because it is built from poller and machine, and so destroyed before them.
  HostPrograms programs{poller, machine};
};

TEST_F(ProgramsTest, ArgumentsAreWordsAsTheyAreAndOnlyTheOutputComesBack) {
  // The word after the script becomes $0, so "$@" holds the five words after it. printf repeats
  // its format for each, and the empty last one gives the second of the two closing bars.
  std::unique_ptr<Program> program =
      Start("sh", {"-c", "printf '%s|' \"$@\"; echo noise >&2", "sh", "a b", "$HOME", ";echo x", "-- -n", ""});
  int status;
  EXPECT_EQ(Output(*program, status), "a b|$HOME|;echo x|-- -n||");
  EXPECT_EQ(status, 0);
}

TEST_F(ProgramsTest, EveryByteGoesThroughBothPipesAndTheEndTellsTheStatus) {
  std::string bytes;
  // 7 and 256 share no factor, so each run of 256 bytes holds every value once, zero and line ends
  // included.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 256);
  std::unique_ptr<Program> program = Start("head", {"-c", std::to_string(bytes.size())});
  int status;
  EXPECT_EQ(Output(*program, status, bytes), bytes);
  EXPECT_EQ(status, 0);

  program = Start("sh", {"-c", "exit 3"});
  Output(*program, status);
  EXPECT_EQ(status, 3);
  program = Start("sh", {"-c", "kill -TERM $$"});
  Output(*program, status);
  // A program ended by a signal reports 128 plus its number, as shells do: 143 for SIGTERM.
  EXPECT_EQ(status, 128 + SIGTERM);
}

TEST_F(ProgramsTest, TheIdleWaitWakesForTheProgramsOutput) {
  std::unique_ptr<Program> program = Start("printf", {"x"});
  // One wait, bounded only far away: it ends because the output came, which it then read.
  uint8_t byte = 0;
  for (int i = 0; i < 3 && program->Read(&byte, 1) == 0; ++i) poller.Wait(20000000);
  EXPECT_EQ(byte, 'x');
}

TEST_F(ProgramsTest, AProgramEndsWithItsObjectAndWithTheDoorsPrograms) {
  pid_t pids[2] = {0, 0};
  // The shell prints its own process id and then execs sleep, which keeps that id, so the number
  // names the process to be killed.
  auto pidOf = [&](Program& program) {
    std::string line;
    uint8_t bytes[64];
    for (int wait = 0; wait < 2000 && line.find('\n') == std::string::npos; ++wait) {
      size_t got = program.Read(bytes, sizeof bytes);
      line.append(reinterpret_cast<char*>(bytes), got);
      if (got == 0) poller.Wait(10000);
    }
    return static_cast<pid_t>(std::atoi(line.c_str()));
  };
  std::unique_ptr<Program> first = Start("sh", {"-c", "echo $$; exec sleep 60"});
  pids[0] = pidOf(*first);
  // The door's programs may end before the object does (the door's exit path after a fault).
  auto doors = std::make_unique<HostPrograms>(poller, machine);
  std::string error;
  std::unique_ptr<Program> second = doors->Start("sh", {"-c", "echo $$; exec sleep 60"}, error);
  ASSERT_NE(second, nullptr) << error;
  pids[1] = pidOf(*second);
  ASSERT_GT(pids[1], 0);
  // Signal 0 sends nothing and only asks whether the process exists. A zombie would still count as
  // existing.
  EXPECT_EQ(kill(pids[1], 0), 0);
  doors.reset();
  EXPECT_EQ(kill(pids[1], 0), -1) << "killed and reaped, not a zombie";
  // The object outlives the HostPrograms that started it and must still be destroyed without
  // trouble; the first program, started by the fixture's, is still running after that.
  second.reset();
  ASSERT_GT(pids[0], 0);
  EXPECT_EQ(kill(pids[0], 0), 0);
  first.reset();
  EXPECT_EQ(kill(pids[0], 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProgramsTest, AProgramThatIsNotThereIsSaidSo) {
  std::string error;
  EXPECT_EQ(programs.Start("quorvelin-no-such-program", {}, error), nullptr);
  EXPECT_NE(error.find("quorvelin-no-such-program: no such program"), std::string::npos) << error;
  EXPECT_EQ(programs.Start("/nonexistent/sz", {}, error), nullptr);
}

TEST_F(ProgramsTest, OnlyARegularFileIsAFileToSend) {
  testkit::TempDir dir;
  std::string file = dir.Write("file.bin", std::string(1234, 'x'));
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool ok;
    std::string problem;
  } cases[] = {
      {file, true, ""},
      {dir / "missing", false, "No such file or directory"},
      {dir.path(), false, "is a directory"},
      {fifo, false, "is not a regular file"},  // and no wait for a writer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint64_t size = 0;
    std::string problem;
    EXPECT_EQ(programs.ReadableFile(c.path, size, problem), c.ok);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(size, c.ok ? 1234u : 0u);
  }
}

}  // namespace
}  // namespace qv::host
