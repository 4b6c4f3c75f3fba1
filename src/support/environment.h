// Environment lookup with the DOS rules, on the process environment or, once the sysop console
// has made it, on the program's private copy.
#pragma once
#include <string_view>

#include "support/short_text.h"

namespace qv {

// The value of the variable name, empty when there is none. On the process environment the
// name (cut to 31 characters) is upper-cased and the entry's name must match it exactly (an
// entry written in lower case is never found); on the private copy both sides are compared
// upper-cased.
ShortText GetEnvValue(std::string_view name);

// The private copy: made from the process environment on first use, then kept for the run.
bool HasPrivateEnvironment();
void MakePrivateEnvironment();
// Sets name (upper-cased) to value in the private copy, making it first; an empty value
// removes the variable.
void SetPrivateEnvValue(std::string_view name, std::string_view value);
// For tests: forgets the private copy.
void DiscardPrivateEnvironment();

}  // namespace qv
