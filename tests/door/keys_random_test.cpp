// The caller's bytes in any order and amount through GetKey: every byte is either a key or part
// of a cursor sequence, none is lost or made up, and a sequence cut short never hangs the door.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/keys.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/random_input.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::RandomInput;

// What GetKey gives for bytes that have all arrived: a byte 0 is no key, an Esc with nothing
// behind it is Esc, an Esc before anything but "[" is dropped, and ESC "[" x is x's cursor key.
std::vector<int> Decoded(const std::string& bytes) {
  std::vector<int> keys;
  std::size_t at = 0;
  auto next = [&] {
    while (bytes[at] == '\0') ++at;
    return static_cast<uint8_t>(bytes[at++]);
  };
  auto cursor = [](int k) {
    switch (k >= 'a' && k <= 'z' ? k - 32 : k) {
      case 'A': return 200;
      case 'B': return 208;
      case 'C': return 205;
      case 'D': return 203;
      case 'H': return 199;
      case 'K': return 207;
      default: return k;
    }
  };
  while (bytes.find_first_not_of('\0', at) != std::string::npos) {
    int k = next();
    if (k == 27 && at < bytes.size()) {
      k = next();
      if (k == '[') k = cursor(next());
    }
    keys.push_back(k);
  }
  return keys;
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
    EXPECT_EQ(keys, Decoded(bytes)) << "seed " << seed;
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
