// The PC screen as the door left it, printed into the terminal after the console has closed, so
// that its last screen (the help, "NO DROPFILE!", the report screen, HALLO) stays readable in
// the scrollback: each row up to its last visible cell, in its colours, code page 437 as
// Unicode; blank rows at the bottom are left out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/host/bounded_output.h"
#include "platform/machine/text_screen.h"

namespace qv::host {

// Enough for 50 rows of cells that each change colour.
constexpr std::size_t kFinalScreenMax = std::size_t{96} * 1024;

// colours: 16, 8 (bright as bold) or 0 (no colours); blink: the blink bit blinks, else it is a
// bright background. Writes into out and answers the length; allocates nothing, so that a
// fatal signal's handler can use it.
std::size_t RenderFinalScreen(TextScreen& screen, int colours, bool blink, char* out, std::size_t capacity);
// Renders into the buffer both overloads share and writes it to fd.
void PrintFinalScreen(int fd, TextScreen& screen, int colours, bool blink);
// The same through out, as far as it takes it by deadline (WriteBounded); answers whether it took
// it all. Safe in a signal handler that does not interrupt a call of either overload.
bool PrintFinalScreen(BoundedOutput& out, TextScreen& screen, int colours, bool blink, int64_t deadline);

}  // namespace qv::host
