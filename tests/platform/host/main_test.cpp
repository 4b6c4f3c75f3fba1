/*
 * Starts the built door as a child process through the shell and checks its exit code and its
 * combined output, so configuration errors are tested as a user would meet them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

struct DoorRun {
  int exitCode;
  std::string output;
};

// Runs the built door with extra environment settings, standard input from /dev/null.
DoorRun RunDoor(const std::string& settings) {
  // QV_DOOR_PATH is a macro for a string literal, joined to its neighbours by the preprocessor's
  // adjacent-literal rule.
  std::string command = "env " + settings + " " QV_DOOR_PATH " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pclose(pipe);
  return DoorRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(Program, ABadConfigurationIsAClearErrorAndANonZeroExit) {
  testkit::TempDir dir;
  // The bad value stands on the second line, hence the ":2:" expected below.
  std::string ini = dir.Write("door.ini", "[ports]\nCOM1.uart = 16551\n");
  DoorRun run = RunDoor("QUORVELIN_CONFIG=" + ini);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.output, ::testing::HasSubstr(ini + ":2: UART kind \"16551\""));
}

}  // namespace
}  // namespace qv::host
