// Repeatable pseudo-random input for the robustness tests: every test runs over the same fixed
// seeds, so a failure names the seed that shows it and runs the same way again.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace qv::testkit {

inline constexpr uint32_t kRandomSeeds[] = {1, 7, 42, 1999, 31337, 65521, 271828, 314159};

class RandomInput {
 public:
  explicit RandomInput(uint32_t seed) : engine_(seed) {}

  // 0 to n - 1.
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_); }
  uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // n bytes of any value.
  std::string Bytes(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(Byte());
    return bytes;
  }
  // One of the pieces, at random.
  template <std::size_t N>
  std::string_view Pick(const std::string_view (&pieces)[N]) {
    return pieces[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

}  // namespace qv::testkit
