// The options of the Linux program, taken off the command line before the door sees it: a
// foreign drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF), the door-arguments text for it, the
// node, --help and --version. Every other argument goes on to the door's own switches unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foreign_drop.h"

namespace qv::host {

struct HostOptions {
  std::string dropFile;  // empty: the door's own host files
  // From --dropfile-format, else from the file's name; none when neither gives it (the file is
  // refused once it has been found to be one: UnknownKindError).
  std::optional<DropFormat> format;
  std::string doorArguments;  // --door-args: its first word is the run mode
  uint16_t node = 0;          // --node; 0: the drop file's
  bool help = false;
  bool version = false;
  std::vector<std::string> doorParameters;  // what the door's switch passes see
};

// The kind of a drop file by its name (the last component, case-insensitive): DOOR32.SYS,
// DOOR.SYS or DORINFO followed by one character and .DEF; none for any other name.
std::optional<DropFormat> FormatOfName(std::string_view path);

// The message for a drop file whose kind neither --dropfile-format nor its name gives.
std::string UnknownKindError(const std::string& path);

// Takes the host options out of arguments (without the program's name) and the environment
// (NAME=VALUE entries, null-terminated, as environ); an option wins over its variable. False
// with a message in error for a value that is not valid.
bool ParseHostOptions(const std::vector<std::string>& arguments, const char* const* environment, HostOptions& options,
                      std::string& error);

// What --help and --version print.
std::string HelpText();
std::string VersionText();

// Every error of the Linux program reaches the sysop through here: "quorvelin: " and the

}  // namespace qv::host
