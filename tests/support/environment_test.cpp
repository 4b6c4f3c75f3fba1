/*
 * Checks how variables are looked up, first in the process environment and then in a private copy
 * that replaces it once made. The fixture works on the real environment of the test process, so it
 * saves every entry beforehand and puts them back afterwards. The private copy is shared state too
 * and is discarded on both sides of each test, since a leftover one would hide the variables a
 * test sets.
 */
#include "support/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testkit/test_machine.h"

namespace qv {
namespace {

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied as strings before the first setenv, which may change or move what environ points to.
    for (char** entry = environ; *entry; ++entry) saved.emplace_back(*entry);
    DiscardPrivateEnvironment();
    setenv("COMSPEC", "C:\\COMMAND.COM", 1);
    setenv("lowervar", "hidden", 1);
    setenv("QV_TEST_LONG", std::string(300, 'x').c_str(), 1);
  }
  void TearDown() override {
    DiscardPrivateEnvironment();
    clearenv();
    for (const std::string& entry : saved) {
      // Split at the first equals sign, so a value that contains one comes back whole.
      std::size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
  std::vector<std::string> saved;
  testkit::TestMachine pc;
};

TEST_F(EnvironmentTest, ProcessEnvironmentFollowsTheDosRules) {
  EXPECT_EQ(GetEnvValue("comspec"), "C:\\COMMAND.COM");
  EXPECT_EQ(GetEnvValue("COMSPEC"), "C:\\COMMAND.COM");
  EXPECT_EQ(GetEnvValue("COMSPE"), "");
  EXPECT_EQ(GetEnvValue("lowervar"), "") << "an entry named in lower case is never found";
  EXPECT_EQ(GetEnvValue("QV_TEST_LONG").size(), 255u);
  EXPECT_EQ(GetEnvValue("NO_SUCH_VARIABLE_HERE"), "");
  // The name is cut to 31 characters before the lookup.
  setenv("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "cut", 1);
  // The 26 letters and 01234 make 31 characters, so the longer name asked for here is cut to
  // exactly the one set above.
  EXPECT_EQ(GetEnvValue("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), "cut");
}

TEST_F(EnvironmentTest, PrivateCopy) {
  // Only the private copy is looked at once it exists; its entries are compared upper-cased.
  clearenv();
  setenv("PATH", "C:\\DOS", 1);
  setenv("A", "B=C", 1);
  setenv("lowervar", "seen", 1);
  EXPECT_FALSE(HasPrivateEnvironment());
  MakePrivateEnvironment();
  EXPECT_TRUE(HasPrivateEnvironment());
  setenv("LATER", "x", 1);  // the process environment no longer counts
  EXPECT_EQ(GetEnvValue("path"), "C:\\DOS");
  EXPECT_EQ(GetEnvValue("PAT"), "");
  EXPECT_EQ(GetEnvValue("A"), "B=C");
  // The same entry is out of reach in the process environment; in the copy its name is upper-cased
  // for the comparison and matches.
  EXPECT_EQ(GetEnvValue("LOWERVAR"), "seen");
  EXPECT_EQ(GetEnvValue("LATER"), "");

  SetPrivateEnvValue("prompt", "$p$g");
  EXPECT_EQ(GetEnvValue("PROMPT"), "$p$g");
  SetPrivateEnvValue("PATH", "C:\\BIN");
  EXPECT_EQ(GetEnvValue("PATH"), "C:\\BIN");
  SetPrivateEnvValue("path", "");
  EXPECT_EQ(GetEnvValue("PATH"), "");
}

// Supplies entries that setenv refuses to create, such as one whose name is empty.
class FakeEnvironmentDos : public host::LinuxDos {
 public:
  using LinuxDos::LinuxDos;
  std::vector<std::string> entries;
  std::vector<std::string> Environment() override { return entries; }
};

TEST_F(EnvironmentTest, PrivateCopyEntriesWithoutEqualsOrWithAnEmptyName) {
  FakeEnvironmentDos dos(pc.clock, {});
  dos.entries = {"PATH", "=C:=C:\\", "PATH=C:\\DOS"};
  Platform platform = CurrentPlatform();
  platform.dos = &dos;
  // Has to come before MakePrivateEnvironment, which takes its entries from the installed
  // platform's dos. The rest of the platform is carried over from the current one.
  InstallPlatform(platform);
  MakePrivateEnvironment();
  EXPECT_EQ(GetEnvValue("PATH"), "C:\\DOS") << "an entry without an equals sign is never found";
  EXPECT_EQ(GetEnvValue(""), "C:=C:\\") << "an empty name finds the first entry that starts with =";
}

}  // namespace
}  // namespace qv
