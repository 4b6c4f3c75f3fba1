// Display files (shown byte for byte, ANSI or plain variant, optionally paged with the More
// prompt) and the text macros ("@USERNAME@" ...) filled in by the output engine.
#pragma once
#include <string_view>

#include "support/short_text.h"

namespace qv {

// A plain file (not a directory, not a volume label) of that name exists.
bool FileExists(std::string_view name);
// Shows the bare name, else name.ANS (ANSI callers only), else name.ASC; nothing when none
// exists. With paged, the More prompt after every screenLines - 1 lines.
void DisplayFile(std::string_view name, bool paged);
// Replaces the macros of the text, from its start, until the first "@" that starts none.
void ExpandMacros(ShortText& text);

}  // namespace qv
