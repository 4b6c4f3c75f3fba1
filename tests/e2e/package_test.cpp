// The Debian package of the build (make deb): what it holds, lintian's verdict, its Depends, and
// the door run from the package's files unpacked into a scratch root.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using testkit::RunCommand;

// Builds the Debian package into a scratch directory, then checks it in stages, each using the
// path that make-deb prints on its first output line. The file list and lintian come first; then
// the package is unpacked without being installed, the door is run from there, and the libraries
// its programs load are matched against the Depends field.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Package, HoldsTheInstalledTreeAndRunsFromAScratchRoot) {
  testkit::TempDir dir;
  const testkit::CommandRun made =
      RunCommand(QV_SOURCE_DIR "/scripts/make-deb " QV_BUILD_DIR " " + dir.path().string());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string deb = FirstLine(made.output);
  EXPECT_TRUE(deb.starts_with(dir / "quorvelin_" QV_VERSION "_")) << deb;
  EXPECT_EQ(RunCommand("dpkg-deb -f " + deb + " Version").output, QV_VERSION "\n");

  const std::string listing = RunCommand("dpkg-deb -c " + deb).output;
  // The space before and the newline after pin the whole path; without the newline, quorvelin-drop
  // would satisfy the search for quorvelin.
  for (const char* file : {"./usr/bin/quorvelin", "./usr/bin/quorvelin-drop", "./usr/bin/quorvelin-console",
                           "./usr/libexec/quorvelin/quorvelin-survey", "./usr/share/man/man1/quorvelin.1.gz",
                           "./usr/share/man/man1/quorvelin-drop.1.gz", "./usr/share/man/man1/quorvelin-console.1.gz",
                           "./usr/share/quorvelin/demo/TOOLS/KVR_LX10.CF1", "./usr/share/quorvelin/demo/drop.ini",
                           "./usr/share/quorvelin/quorvelin.ini", "./usr/share/doc/quorvelin/README.md",
                           "./usr/share/doc/quorvelin/copyright"})
    EXPECT_NE(listing.find(std::string(" ") + file + "\n"), std::string::npos) << file << " in\n" << listing;

  // A machine without lintian fails the test instead of skipping it.
  ASSERT_EQ(std::system("command -v lintian >/dev/null"), 0) << "lintian is not installed (scripts/install-deps)";
  const testkit::CommandRun lint = RunCommand("lintian " + deb + " 2>/dev/null");
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
  EXPECT_FALSE(lint.output.starts_with("E: ") || lint.output.find("\nE: ") != std::string::npos) << lint.output;

  const std::string root = dir / "root";
  ASSERT_EQ(RunCommand("dpkg -x " + deb + " " + root).exitCode, 0);
  const testkit::CommandRun version = RunCommand(root + "/usr/bin/quorvelin --version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "quorvelin " QV_VERSION "\n");

  // Every shared library a program loads comes from a package that Depends names.
  const std::string depends = RunCommand("dpkg-deb -f " + deb + " Depends").output;
  std::set<std::string> named;
  std::istringstream items(depends);
  // Only the first word of each comma-separated item is kept, so "libc6 (>= 2.34)" becomes libc6;
  // of alternatives joined by | only the first counts.
  for (std::string item; std::getline(items, item, ',');) {
    std::istringstream words(item);
    std::string name;
    words >> name;
    named.insert(name);
  }
  for (const char* program :
       {"bin/quorvelin", "bin/quorvelin-drop", "bin/quorvelin-console", "libexec/quorvelin/quorvelin-survey"}) {
    // ldd gives a library's path as the third field after =>, or as the first for the loader; the
    // vdso has neither and drops out. When dpkg does not know a path, its resolved link target is
    // tried. sed cuts at the first colon, so "libc6:amd64: /path" becomes libc6.
    std::istringstream packages(
        RunCommand("ldd " + root + "/usr/" + program +
                   " | awk '/=>/ { print $3 } !/=>/ && $1 ~ /^\\// { print $1 }' | while read -r f; do"
                   " dpkg -S \"$f\" 2>/dev/null || dpkg -S \"$(readlink -f \"$f\")\"; done | sed 's/:.*//' | sort -u")
            .output);
    // Counting the packages keeps an empty pipeline from passing with nothing checked.
    int found = 0;
    for (std::string package; std::getline(packages, package); ++found)
      EXPECT_TRUE(named.contains(package)) << program << " loads " << package << "\n" << depends;
    EXPECT_GT(found, 0) << program << ": no library found";
  }
}

}  // namespace
}  // namespace qv
