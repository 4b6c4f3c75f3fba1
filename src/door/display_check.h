// A look at a display file without a session, as a session would show it: through the same
// reader and the same local ANSI emulator onto the local screen, watching what the screen does
// (scrolling, moves it ignores, clears) and what an everyday terminal would read differently in
// the same bytes. What it finds goes into a list of findings, each at the file's line and column.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/board_survey.h"

namespace qv {

enum class DisplayUse {
  kMenuScreen,  // drawn first on a cleared screen, and again over each bulletin when it ends
  kScreen,      // a bulletin after a clear, or one of the host's screens
};

// Checks the display file (a DOS name, shown as it is named) and appends what it finds. Answers
// false when the file cannot be read; bytes then holds nothing, else the file's bytes (at most
// the first kCheckedBytesMax).
bool CheckDisplayFile(std::string_view file, DisplayUse use, std::vector<BoardFinding>& findings, std::string& bytes);
constexpr std::size_t kCheckedBytesMax = std::size_t{4} << 20;

// The codes the output engine reads in a text the door writes (the menu's definition lines):
// pipe codes it removes or does not read, @X codes without an entry, and macros it does not know
// or leaves as they stand because an "@" before them ends the macros. line is the text's line
// in file; the columns count from 1 at the text's start.
void CheckTextCodes(std::string_view text, std::string_view file, uint32_t line, std::vector<BoardFinding>& findings);

}  // namespace qv
