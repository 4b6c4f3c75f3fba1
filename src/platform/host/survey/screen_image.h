// The preview's pictures: cells of the door's text screen drawn in the VGA text font (a PSF
// console font of 8 pixels by 16), in the VGA's 16 colours, and written as PNG files.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/text_screen.h"

namespace qv::host {

// The VGA text font of Debian's console-data package: code page 437's 256 glyphs, 8x16.
inline constexpr char kVgaFontFile[] = "/usr/share/consolefonts/default8x16.psf.gz";

class TextFont {
 public:
  // A PSF font of version 1 (compressed with gzip or not), its glyphs found for code page 437's
  // bytes through its table of code points; none with a message in error when it cannot be read
  // or is no such font.
  static std::optional<TextFont> Load(const std::string& path, std::string& error);

  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the glyph of the code page 437 byte sets the pixel (x from the left, y from the top).
  bool Pixel(uint8_t character, int x, int y) const {
    return (bits_[glyphs_[character] + static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
  }

 private:
  int width_ = 8;  // a row of a glyph is one byte
  int height_ = 16;
  std::vector<uint8_t> bits_;              // the glyphs' rows, glyph after glyph
  std::array<std::size_t, 256> glyphs_{};  // where each byte's glyph starts in bits_
};

// A screen's cells (rows of 80) as a picture: one byte a pixel, its colour 0 to 15. A cell's
// background is its attribute's bits 4 to 6 (the blink bit blinks; a picture shows it lit).
struct ScreenPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};
ScreenPicture DrawCells(const TextFont& font, const std::vector<Cell>& cells, int rows);

// The VGA's colour of 0 to 15 as red, green and blue.
std::array<uint8_t, 3> VgaColour(int colour);

// Writes the picture as a PNG file with the 16 colours as its palette; false with a message.
bool WritePng(const std::string& path, const ScreenPicture& picture, std::string& error);

}  // namespace qv::host
