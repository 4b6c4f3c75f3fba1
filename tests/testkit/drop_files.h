// Drop files as hosts write them: lines joined with CR LF, and a DOOR32.SYS whose fields the
// tests vary named, the rest fixed (user record 7, "Ann Example", security 50, 42 minutes, ANSI).
#pragma once
#include <string>
#include <vector>

namespace qv::testkit {

// The lines joined with CR LF, as hosts write them.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The fields of a DOOR32.SYS a test chooses; the defaults are a telnet caller at node 12.
struct Door32Fields {
  std::string commType = "2";  // 0 local, 1 serial, 2 telnet
  std::string handle = "0";    // line 2: the caller's descriptor
  std::string baud = "115200";
  std::string software = "Testhost 0.1";
  std::string alias = "ann";  // empty: none, the real name stands
  std::string node = "12";
};

// The 11 lines of a DOOR32.SYS with those fields.
inline std::string Door32Sys(const Door32Fields& f) {
  return Lines({f.commType, f.handle, f.baud, f.software, "7", "Ann Example", f.alias, "50", "42", "1", f.node});
}

}  // namespace qv::testkit
