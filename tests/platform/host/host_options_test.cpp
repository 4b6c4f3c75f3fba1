/*
 * Feeds argument lists and environments to the host's option parser and checks what it keeps, what
 * it hands on to the door and what it refuses. Parse bundles the result flag, the options and the
 * error, so a test can look at whichever side matters to it. The kind of a drop file is also
 * checked by itself, because it can come either from the file's name or from an option.
 */
#include "platform/host/board/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::host {
namespace {

struct Parsed {
  bool ok;
  HostOptions options;
  std::string error;
};

Parsed Parse(const std::vector<std::string>& arguments, std::vector<const char*> environment = {}) {
  // The parser takes the environment as a bare array of pointers, so the list needs a null at its
  // end to mark where it stops.
  environment.push_back(nullptr);
  Parsed p;
  p.ok = ParseHostOptions(arguments, environment.data(), p.options, p.error);
  return p;
}

TEST(HostOptions, TheKindOfADropFileComesFromItsNameInAnyCase) {
  // Only the last part of the path counts: a directory called DOOR32.SYS gives no kind. DORINFO
  // needs exactly one character before the dot, so both none and two are refused.
  struct Case {
    const char* path;
    std::optional<DropFormat> format;
  } cases[] = {
      {"/srv/bbs/node12/DOOR32.SYS", DropFormat::kDoor32},
      {"door32.sys", DropFormat::kDoor32},
      {"/a/b/Door.Sys", DropFormat::kDoorSys},
      {"DORINFO1.DEF", DropFormat::kDorInfo},
      {"/x/dorinfoA.def", DropFormat::kDorInfo},
      {"DORINFO.DEF", std::nullopt},
      {"DORINFO12.DEF", std::nullopt},
      {"/bbs/DOOR32.SYS/other", std::nullopt},
      {"CALLINFO.BBS", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatOfName(c.path), c.format) << c.path;
}

TEST(HostOptions, AreTakenOutAndEverythingElseGoesOnToTheDoorUnchanged) {
  // The value of --door-args is the argument after it, kept as one string with its space. An
  // option the host does not know, such as --bogus, is no error but goes to the door, and so does
  // -N3: the node of 300 comes from --node alone.
  Parsed p = Parse({"-N3", "--dropfile=/Tmp/node12/DOOR32.SYS", "/T", "--door-args", "3 extra", "-X", "--bogus",
                    "--node=300", "plain"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.dropFile, "/Tmp/node12/DOOR32.SYS");
  EXPECT_EQ(p.options.format, DropFormat::kDoor32);
  EXPECT_EQ(p.options.doorArguments, "3 extra");
  EXPECT_EQ(p.options.node, 300);
  EXPECT_EQ(p.options.doorParameters, (std::vector<std::string>{"-N3", "/T", "-X", "--bogus", "plain"}));
  EXPECT_FALSE(p.options.help);
}

TEST(HostOptions, TheEnvironmentNamesTheDropFileUnlessTheOptionDoes) {
  Parsed fromEnvironment = Parse({}, {"QUORVELIN_DROPFILE=/bbs/DOOR.SYS"});
  ASSERT_TRUE(fromEnvironment.ok);
  EXPECT_EQ(fromEnvironment.options.dropFile, "/bbs/DOOR.SYS");
  EXPECT_EQ(fromEnvironment.options.format, DropFormat::kDoorSys);
  // The kind has to follow the path that won: DORINFO from the option, not DOOR.SYS from the
  // environment.
  Parsed option = Parse({"--dropfile", "/bbs/DORINFO1.DEF"}, {"QUORVELIN_DROPFILE=/bbs/DOOR.SYS"});
  EXPECT_EQ(option.options.dropFile, "/bbs/DORINFO1.DEF");
  EXPECT_EQ(option.options.format, DropFormat::kDorInfo);
}

TEST(HostOptions, AFormatOptionNamesTheKindOfAnyName) {
  Parsed p = Parse({"--dropfile-format=doorsys", "--dropfile=/bbs/node7.drop"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.format, DropFormat::kDoorSys);
  // Without it such a name has no kind, which is said once the file has been found to be one.
  p = Parse({"--dropfile=/bbs/node7.drop"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.format, std::nullopt);
  EXPECT_EQ(UnknownKindError("/bbs/node7.drop"),
            "/bbs/node7.drop: the kind of drop file is not in its name (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF); "
            "name it with --dropfile-format=door32|doorsys|dorinfo");
}

TEST(HostOptions, BadValuesAreErrorsThatSayWhat) {
  // 0 and 65536 lie just outside the accepted range, and 12a must not be read as 12 with the
  // letter ignored.
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--dropfile-format=pcboard", "--dropfile=x"}, "not one of door32, doorsys, dorinfo"},
      {{"--dropfile="}, "needs the path"},
      {{"--dropfile"}, "--dropfile: needs a value"},
      {{"--node=0"}, "not a node number from 1 to 65535"},
      {{"--node=65536"}, "not a node number"},
      {{"--node=12a"}, "not a node number"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.arguments);
    EXPECT_FALSE(p.ok) << c.arguments[0];
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
}

TEST(HostOptions, HelpAndVersion) {
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"-N1", "--version"}).options.version);
  for (const char* text :
       {"--dropfile=PATH", "--dropfile-format", "--door-args", "QUORVELIN_DROPFILE", "-N", "-?", "README"})
    EXPECT_NE(HelpText().find(text), std::string::npos) << text;
  EXPECT_TRUE(VersionText().starts_with("quorvelin "));
}

}  // namespace
}  // namespace qv::host
