// Display files: shown byte for byte, the ANSI or the plain variant, optionally paged with the
// More prompt.
#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

#include "support/short_text.h"

namespace qv {

// The longest name DisplayFile takes; a longer one is cut.
constexpr std::size_t kDisplayNameMax = 79;

// Shows the bare name, else name.ANS (ANSI callers only), else name.ASC; nothing when none
// exists. With paged (the sysop's typed file), a LF alone ends a line as CR LF does, and the
// More prompt comes after every screenLines - 1 lines; without it, only CR ends a line.
void DisplayFile(std::string_view name, bool paged);
// DisplayFile would find a file to show for name.
bool DisplayFileFound(std::string_view name);
// The file DisplayFile shows for name to a caller with or without ANSI; empty when none.
ShortText DisplayFileFor(std::string_view name, bool ansi);

// The file (its own name: no variant is looked for) as a session shows it, for a look at it
// without a session: step(byte) for each byte the reader takes in turn, and step(kShownLineEnd)
// where the session writes a line end (for the file's CR and one LF after it, or at the file's
// end). False when the file cannot be opened.
constexpr int kShownLineEnd = -1;
bool ReadShownFile(std::string_view file, const std::function<void(int step)>& step);

}  // namespace qv
