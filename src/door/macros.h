// The text macros ("@USERNAME@" ...) that the output engine fills in with the caller's and the
// board's data, the date and the time; "@CLS@" clears the screen at its place in the text.
#pragma once
#include <cstddef>
#include <string_view>

#include "support/short_text.h"

namespace qv {

// Replaces the macros of the text, from its start, until the first "@" that starts none.
void ExpandMacros(ShortText& text);

// The token of the "@" at `at` in text: the characters after it up to and including the next
// "@", at most 21 of them. Answers one past its end.
std::size_t MacroTokenEnd(std::string_view text, std::size_t at);
// The name of the table's macro (closing "@" included) that token is in any case; empty when it
// is none, which ends the macros of a text there.
std::string_view MacroName(std::string_view token);

}  // namespace qv
