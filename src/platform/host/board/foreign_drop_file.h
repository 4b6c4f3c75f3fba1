// Another host's drop file as the Linux side reads it: the file's text. The door makes its
// records from the text (door/foreign_drop_file); the descriptor a DOOR32.SYS names is looked
// at as every line's (lines/line_endpoints, RefusedLineDescriptor).
#pragma once
#include <cstddef>
#include <string>

namespace qv::host {

// The largest drop file taken: the longest format is a few kilobytes.
constexpr std::size_t kForeignDropFileMax = std::size_t{64} * 1024;

// Reads the drop file at path into text; false with the message for the sysop when it cannot be
// read, is not a regular file or is larger than kForeignDropFileMax.
bool ReadForeignDropFile(const std::string& path, std::string& text, std::string& error);

}  // namespace qv::host
