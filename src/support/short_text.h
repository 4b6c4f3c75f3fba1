// Short texts: code page 437 bytes, at most 255 of them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

using ShortText = std::string;
constexpr std::size_t kShortTextMax = 255;

// Keeps the first 255 characters.
inline ShortText& CutShort(ShortText& text) {
  if (text.size() > kShortTextMax) text.resize(kShortTextMax);
  return text;
}

inline ShortText MakeShort(std::string_view text) { return ShortText(text.substr(0, kShortTextMax)); }

}  // namespace qv
