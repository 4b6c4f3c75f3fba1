// The screen snapshot (QUORVELIN_SNAPSHOT): the PC screen as text for tests and sysops. One line
// per row of 80 glyphs in UTF-8 (code page 437, control codes as their PC glyphs), a line "--",
// one line per row of 160 hexadecimal digits (each cell's attribute), and "cursor COLUMN ROW"
// (both from 1).
#pragma once
#include <string>

#include "platform/machine/text_screen.h"

namespace qv::host {

std::string SnapshotText(const TextScreen& screen);
// Replaces the file at path as a whole (written beside it, then renamed), so a reader never sees
// half of one. False when it cannot be written.
bool WriteSnapshot(const TextScreen& screen, const std::string& path);

}  // namespace qv::host
