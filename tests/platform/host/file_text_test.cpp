#include "platform/host/board/file_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testkit/testkit.h"

namespace qv::host {
namespace {

// The whole file up to one byte past the limit, whatever size the caller expected: exact, too
// small (a file that grew after its fstat), too large (one that shrank), or none at all.
TEST(ReadFileText, ReadsToTheEndOrOnePastTheLimit) {
  testkit::TempDir dir;
  constexpr std::size_t kLimit = 10000;
  struct Case {
    std::size_t size;
    std::size_t expected;
  };
  for (const Case& c :
       {Case{0, 0}, Case{1, 1}, Case{100, 100}, Case{100, 0}, Case{100, 5000}, Case{9000, 10}, Case{kLimit, kLimit},
        Case{kLimit, 0}, Case{kLimit + 1, kLimit + 1}, Case{30000, 30000}, Case{30000, 0}}) {
    std::string content(c.size, 'x');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    const int fd = open(dir.Write("file", content).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string text = "left over";
    EXPECT_EQ(ReadFileText(fd, c.expected, kLimit, text), 0);
    close(fd);
    EXPECT_EQ(text, content.substr(0, kLimit + 1)) << c.size << " bytes, " << c.expected << " expected";
  }
}

TEST(ReadFileText, AFailedReadIsItsError) {
  testkit::TempDir dir;
  const int fd = open(dir.MakeDir("directory").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string text;
  EXPECT_EQ(ReadFileText(fd, 0, 100, text), EISDIR);
  EXPECT_EQ(text, "");
  close(fd);
}

}  // namespace
}  // namespace qv::host
