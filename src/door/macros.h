// The text macros ("@USERNAME@" ...) that the output engine fills in with the caller's and the
// board's data, the date and the time; "@CLS@" clears the screen at its place in the text.
#pragma once

#include "support/short_text.h"

namespace qv {

// Replaces the macros of the text, from its start, until the first "@" that starts none.
void ExpandMacros(ShortText& text);

}  // namespace qv
