// Helpers of the fuzz targets: one target is one file of tests/fuzz defining
// LLVMFuzzerTestOneInput, with its seed corpus in tests/fuzz/corpus/<file name>/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::fuzz {

// Inputs made of several files: the parts between the lines "@@@@" (a seed is the files joined
// with "\n@@@@\n"). Always count parts; missing ones are empty.
inline std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  constexpr std::string_view kSeparator = "\n@@@@\n";
  while (parts.size() + 1 < count) {
    size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  parts.emplace_back(rest);
  parts.resize(count);
  return parts;
}

}  // namespace qv::fuzz
