// Display files: shown byte for byte, the ANSI or the plain variant, optionally paged with the
// More prompt.
#pragma once
#include <cstddef>
#include <string_view>

namespace qv {

// The longest name DisplayFile takes; a longer one is cut.
constexpr std::size_t kDisplayNameMax = 79;

// Shows the bare name, else name.ANS (ANSI callers only), else name.ASC; nothing when none
// exists. With paged (the sysop's typed file), a LF alone ends a line as CR LF does, and the
// More prompt comes after every screenLines - 1 lines; without it, only CR ends a line.
void DisplayFile(std::string_view name, bool paged);
// DisplayFile would find a file to show for name.
bool DisplayFileFound(std::string_view name);

}  // namespace qv
