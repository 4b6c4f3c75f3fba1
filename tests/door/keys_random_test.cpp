// The caller's bytes in any order and amount through GetKey: every byte is either a key or part
// of a cursor sequence, none is lost or made up, and a sequence cut short never hangs the door.
// What each combination of Esc, "[" and the rest decodes to is tabled in keys_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "door/keys.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/random_input.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::RandomInput;

// The bytes GetKey neither drops nor turns into another key: all but 0, Esc, "[", the letters of
// the cursor keys and the key codes those give.
bool Plain(int byte) {
  static constexpr char kOther[] = "\0\x1b[ABCDHKabcdhk\xC7\xC8\xCB\xCD\xCF\xD0";
  return std::string_view(kOther, sizeof kOther - 1).find(static_cast<char>(byte)) == std::string_view::npos;
}

std::vector<int> PlainOnly(const std::vector<int>& keys) {
  std::vector<int> plain;
  for (int k : keys)
    if (Plain(k)) plain.push_back(k);
  return plain;
}

class KeysRandomTest : public ::testing::Test {
 protected:
  testkit::TestDoor door;
};

TEST_F(KeysRandomTest, AnyFloodOfBytesDecodesWithoutLossOrInvention) {
  static constexpr std::string_view kPieces[] = {
      "\x1b", "\x1b[", "[", "A", "b", "K", "~", "2", std::string_view("\0", 1), "\x1b\x1b", "\x1b[\x1b[", "\r"};
  door.Remote();
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    std::string bytes;
    while (bytes.size() < 3000) {
      if (random.OneIn(2)) {
        bytes += random.Pick(kPieces);
      } else {
        bytes += static_cast<char>(random.Byte());
      }
    }
    bytes += "ok";  // whatever sequence the flood cut short is completed
    door.line.Send(bytes);
    static std::vector<int> keys;
    keys.clear();
    const int code = door.Run([&] {
      while (!door.line.incoming.empty()) keys.push_back(GetKey());
    });
    EXPECT_EQ(code, 0) << "seed " << seed;
    // Every plain byte becomes its own key, in order; only an Esc or a "[" may vanish (into a
    // cursor key or as the Esc before another key); no key is 0; and the "ok" behind whatever
    // sequence the flood cut short comes out as itself.
    std::vector<int> sentKeys;
    int dropsAllowed = 0;
    for (char b : bytes) {
      if (b != '\0') sentKeys.push_back(static_cast<uint8_t>(b));
      if (b == '\x1b' || b == '[') ++dropsAllowed;
    }
    EXPECT_EQ(PlainOnly(keys), PlainOnly(sentKeys)) << "seed " << seed;
    EXPECT_LE(keys.size(), sentKeys.size()) << "seed " << seed;
    EXPECT_GE(keys.size() + dropsAllowed, sentKeys.size()) << "seed " << seed;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0), 0) << "seed " << seed;
    ASSERT_GE(keys.size(), 2u) << "seed " << seed;
    EXPECT_EQ(std::vector<int>(keys.end() - 2, keys.end()), (std::vector<int>{'o', 'k'})) << "seed " << seed;
  }
}

// Esc, or Esc and "[", as the last bytes the caller sends: the wait ends with the caller idle.
TEST_F(KeysRandomTest, ASequenceCutShortEndsAtTheIdleTimeOut) {
  for (const char* bytes : {"\x1b[", "\x1b\x1b", "\x1b[\x1b"}) {
    testkit::TestDoor idle;
    idle.Remote();
    idle.line.Send(bytes);
    const uint64_t start = idle.Now();
    EXPECT_EQ(idle.Run([] {
      for (;;) GetKey();
    }),
              0)
        << bytes + 1;
    EXPECT_GE(idle.Now() - start, 180'000'000u) << bytes + 1;
    EXPECT_NE(idle.line.sent.find("Inactivity occured"), std::string::npos) << bytes + 1;
  }
}

}  // namespace
}  // namespace qv
