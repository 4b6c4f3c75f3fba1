// Display files: shown byte for byte, the ANSI or the plain variant, optionally paged with the
// More prompt.
#pragma once
#include <string_view>

namespace qv {

// Shows the bare name, else name.ANS (ANSI callers only), else name.ASC; nothing when none
// exists. With paged, the More prompt after every screenLines - 1 lines.
void DisplayFile(std::string_view name, bool paged);

}  // namespace qv
