// The text of another host's drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) made into the door's
// own drop-file and host-configuration records, with the caller's line and node. The host reads
// the file and checks the descriptor a DOOR32.SYS names; this unit only reads the text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/host_files.h"
#include "platform/foreign_drop.h"

namespace qv {

// Where the text came from and what the host's options add to it.
struct ForeignDropFile {
  std::string_view path;  // the file's Linux path: for messages, and DORINFOn.DEF's node
  DropFormat format = DropFormat::kDoor32;
  std::string_view doorArguments;  // --door-args
  uint16_t node = 0;               // --node; 0: the file's
  // COM1 is configured: the caller's line is that, and the file's (a DOOR32.SYS handle above
  // all) is not looked at.
  bool lineConfigured = false;
};

struct ForeignCall {
  DropFileRecord drop;
  HostConfigRecord host;
  uint16_t node = 1;  // 1 to 65535
  // The endpoint of COM1 for a remote caller ("fd:5+telnet", "fd:5", "stdio"); empty: local.
  std::string line;
  // The line's encoding where [board] encoding names none: auto on a descriptor of DOOR32.SYS,
  // where the door speaks to the caller's terminal itself; empty (cp437) on stdio, where the
  // host in between converts the door's bytes for the caller's terminal.
  std::string lineEncoding;
  // The descriptor a DOOR32.SYS hands the caller's line on, for the host to check it is one a
  // line can be.
  std::optional<int> handle;
  // How the line was chosen, where the sysop should read it in the log; empty: nothing to say.
  std::string lineNote;
};

// Converts the text of the drop file file.path of kind file.format. False with a message for
// the sysop in error (starting with the path) when the text is not a drop file of that kind.
bool ConvertDropFile(std::string_view text, const ForeignDropFile& file, const BoardConfig& board, ForeignCall& call,
                     std::string& error);

// The message for a DOOR32.SYS whose line 2 names a descriptor the door does not take, with
// what it is ("closed", "a regular file", ...).
std::string CallerHandleError(std::string_view path, int handle, std::string_view what);

}  // namespace qv
