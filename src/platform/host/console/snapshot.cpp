/*
 * Builds the complete snapshot in memory, characters first and attributes after, and only then
 * touches the disk, where a temporary file takes the place of the old snapshot.
 */
#include "platform/host/console/snapshot.h"

#include <cstdio>

#include "platform/machine/cp437.h"

namespace qv::host {

std::string SnapshotText(const TextScreen& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  int rows = screen.Rows();
  std::string text;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column)
      AppendCp437Utf8(text, screen.CellAt(column, row).character);
    text += '\n';
  }
  text += "--\n";
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      uint8_t attribute = screen.CellAt(column, row).attribute;
      // High digit first, background before foreground: attribute 0x1F becomes "1F".
      text += kHex[attribute >> 4];
      text += kHex[attribute & 0x0F];
    }
    text += '\n';
  }
  text += "cursor " + std::to_string(screen.CursorColumn() + 1) + " " + std::to_string(screen.CursorRow() + 1) + "\n";
  return text;
}

bool WriteSnapshot(const TextScreen& screen, const std::string& path) {
  std::string text = SnapshotText(screen);
  std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only when flushed.
  written = std::fclose(file) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  // On failure the temporary file goes and an earlier snapshot at path stays.
  std::remove(temporary.c_str());
  return false;
}

}  // namespace qv::host
