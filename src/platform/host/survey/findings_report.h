// What `quorvelin check` says: each finding as a compiler says it, FILE:LINE:COLUMN: error|warning:
// text, or all of them as one JSON array for scripts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/board_survey.h"

namespace qv::host {

// A finding as the sysop reads it: the file as a Linux path (empty for none), the text in UTF-8.
struct Reported {
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
  FindingSeverity severity = FindingSeverity::kWarning;
  std::string text;
};

// The door's finding, its code page 437 text made UTF-8, file the path its DOS name names.
Reported FromDoor(const BoardFinding& finding, std::string file);

// A finding as "FILE:LINE:COLUMN: error: text" (without LINE and COLUMN for the file as a whole,
// and "quorvelin" for no file), with no line end.
std::string FindingLine(const Reported& finding);
// "error" or "warning".
const char* SeverityName(FindingSeverity severity);
// FindingLine of each, a line each.
std::string FindingLines(const std::vector<Reported>& findings);
// [{"file": ..., "line": N, "column": N, "severity": "error", "message": ...}, ...] and a line end.
std::string FindingsJson(const std::vector<Reported>& findings);
// "2 errors, 1 warning"
std::string FindingsCount(const std::vector<Reported>& findings);

}  // namespace qv::host
