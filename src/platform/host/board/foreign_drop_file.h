// A drop file of another host's format (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) read into the
// door's own drop-file and host-configuration records, with the caller's line and node.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "door/host_files.h"
#include "platform/host/board/board_config.h"
#include "platform/host/board/host_options.h"

namespace qv::host {

// The largest drop file taken: the longest format is a few kilobytes.
constexpr std::size_t kForeignDropFileMax = std::size_t{64} * 1024;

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
};

// Converts the text of the drop file options.dropFile of kind *options.format. False with a
// message for the sysop in error when the text is not a drop file of that kind.
bool ConvertDropFile(std::string_view text, const HostOptions& options, const BoardConfig& board, ForeignCall& call,
                     std::string& error);

// Reads options.dropFile and converts it; false with the message when it cannot be read or
// is not of its kind.
bool ReadForeignDropFile(const HostOptions& options, const BoardConfig& board, ForeignCall& call, std::string& error);

}  // namespace qv::host
