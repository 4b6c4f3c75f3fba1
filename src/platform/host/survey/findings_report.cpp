/*
 * Turns findings into the text that `quorvelin check` gives out. FromDoor makes a Reported of one
 * of the door's own findings; from there FindingLines builds on FindingLine for people,
 * FindingsJson writes the array for scripts, and FindingsCount sums up by severity. Nothing here
 * prints or keeps state, so the order of calls is free.
 */
#include "platform/host/survey/findings_report.h"

#include <algorithm>
#include <cstdio>

#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Plural(long n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

Reported FromDoor(const BoardFinding& finding, std::string file) {
  return Reported{std::move(file), finding.line, finding.column, finding.severity, Cp437ToUtf8(finding.text)};
}

const char* SeverityName(FindingSeverity severity) { return severity == FindingSeverity::kError ? "error" : "warning"; }

std::string FindingLine(const Reported& f) {
  std::string out = f.file.empty() ? std::string("quorvelin") : f.file;
  if (f.line > 0) out += ":" + std::to_string(f.line) + ":" + std::to_string(f.column);
  return out + ": " + SeverityName(f.severity) + ": " + f.text;
}

std::string FindingLines(const std::vector<Reported>& findings) {
  std::string out;
  for (const Reported& f : findings) out += FindingLine(f) + "\n";
  return out;
}

std::string FindingsJson(const std::vector<Reported>& findings) {
  std::string out = "[";
  for (const Reported& f : findings) {
    // The opening bracket alone is one character, so a longer string means an object stands before
    // this one and needs a comma.
    out += out.size() > 1 ? ",\n " : "\n ";
    out += "{\"file\": " + JsonString(f.file) + ", \"line\": " + std::to_string(f.line) +
           ", \"column\": " + std::to_string(f.column) + ", \"severity\": \"" + SeverityName(f.severity) +
           "\", \"message\": " + JsonString(f.text) + "}";
  }
  return out + (findings.empty() ? "]\n" : "\n]\n");
}

std::string FindingsCount(const std::vector<Reported>& findings) {
  const long errors = std::count_if(findings.begin(), findings.end(),
                                    [](const Reported& f) { return f.severity == FindingSeverity::kError; });
  return Plural(errors, "error") + ", " + Plural(static_cast<long>(findings.size()) - errors, "warning");
}

}  // namespace qv::host
