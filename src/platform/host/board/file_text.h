// A small file read whole into memory (a configuration, a drop file).
#pragma once
#include <cstddef>
#include <string>

namespace qv::host {

// Reads fd from where it stands to its end into text, but not more than limit + 1 bytes: a text
// longer than limit is a file too large. expected (the file's size, as fstat gives it) sizes the
// first read. 0, or the errno of the read that failed.
int ReadFileText(int fd, std::size_t expected, std::size_t limit, std::string& text);

}  // namespace qv::host
