/*
 * Makes PNG pictures of text screens. TextFont::Load reads a console font and works out where the
 * glyph of each code page 437 byte starts; DrawCells uses it to turn cells into pixels that hold
 * colour numbers; WritePng stores those with the palette. Pixels stay colour numbers up to the
 * file, so no colour is converted on the way. Load and WritePng report failure through their
 * result and a message in error.
 */
#include "platform/host/survey/screen_image.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

// No console font is near this size; a file that is bigger is none.
constexpr std::size_t kFontFileMax = std::size_t{4} << 20;

// Indexed by the numbers DrawCells puts into the pixels. WritePng hands the table to libpng as
// packed red, green and blue bytes, so the order and the three-byte entries must stay.
constexpr std::array<std::array<uint8_t, 3>, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

bool ReadCompressed(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    // zlib can fail to open for want of memory without setting errno, hence the other value.
    error = path + ": cannot be read: " + std::strerror(errno != 0 ? errno : ENOMEM);
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  int n = 0;
  // The read comes before the size test, so the loop can end with n at 0 and too many bytes; the
  // size is therefore tested again below.
  while ((n = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() <= kFontFileMax)
    bytes.insert(bytes.end(), buffer, buffer + n);
  const bool read = n == 0;
  gzclose(file);
  if (!read || bytes.size() > kFontFileMax) {
    error = path + ": cannot be read as a font file";
    return false;
  }
  return true;
}

}  // namespace

std::optional<TextFont> TextFont::Load(const std::string& path, std::string& error) {
  std::vector<uint8_t> b;
  if (!ReadCompressed(path, b, error)) return std::nullopt;
  // PSF version 1: 36 04, the mode (1: 512 glyphs; 2 or 4: a table of code points follows
  // them), the bytes of a glyph (its height; a row is one byte, 8 pixels).
  if (b.size() < 4 || b[0] != 0x36 || b[1] != 0x04 || b[3] == 0) {
    error = path + ": not a PSF console font";
    return std::nullopt;
  }
  TextFont font;
  const std::size_t glyphs = (b[2] & 0x01) ? 512 : 256;
  font.height_ = b[3];
  const std::size_t glyphBytes = b[3];
  // The file must hold all its glyphs: 256 of 16 bytes need 4096 after the 4-byte header. This
  // check is what lets the copy below and Pixel index without one.
  if ((b.size() - 4) / glyphBytes < glyphs) {
    error = path + ": not a PSF console font";
    return std::nullopt;
  }
  font.bits_.assign(b.begin() + 4, b.begin() + static_cast<std::ptrdiff_t>(4 + glyphs * glyphBytes));
  // The glyph of each code point the table names, as 16-bit numbers: FFFF ends a glyph's,
  // FFFE begins sequences of several, which no byte is. Without a table the font is in code
  // page 437's order.
  std::map<char32_t, std::size_t> glyphOf;
  if ((b[2] & 0x06) != 0) {
    bool sequence = false;
    for (std::size_t at = 4 + glyphs * glyphBytes, glyph = 0; at + 1 < b.size() && glyph < glyphs; at += 2) {
      // The table is little-endian: the bytes 41 00 give 0x0041.
      const auto code = static_cast<char32_t>(b[at] | b[at + 1] << 8);
      if (code == 0xFFFF) {
        ++glyph;
        sequence = false;
      } else if (code == 0xFFFE) {
        sequence = true;
      } else if (!sequence) {
        // The first glyph that names a code point keeps it; later ones change nothing.
        glyphOf.try_emplace(code, glyph);
      }
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    const auto found = glyphOf.find(Cp437ToUnicode(static_cast<uint8_t>(byte)));
    const std::size_t glyph = found != glyphOf.end() ? found->second : static_cast<std::size_t>(byte);
    // A byte offset rather than a glyph number, so Pixel only adds the row: glyph 65 of a 16-row
    // font starts at 1040.
    font.glyphs_[static_cast<std::size_t>(byte)] = glyph * glyphBytes;
  }
  return font;
}

// The cells must number at least rows * 80, as they are indexed unchecked. The attribute 0x1F
// draws colour 15 on colour 1.
ScreenPicture DrawCells(const TextFont& font, const std::vector<Cell>& cells, int rows) {
  ScreenPicture picture;
  picture.width = TextScreen::kColumns * font.width();
  picture.height = rows * font.height();
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), 0);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const Cell& cell = cells[static_cast<std::size_t>(row) * TextScreen::kColumns + static_cast<std::size_t>(column)];
      const auto fore = static_cast<uint8_t>(cell.attribute & 0x0F);
      const auto back = static_cast<uint8_t>(cell.attribute >> 4 & 0x07);
      for (int y = 0; y < font.height(); ++y) {
        // The first pixel of this glyph row: with 8x16 glyphs, row 1, column 2, y 3 gives (16 + 3)
        // * 640 + 16 = 12176.
        uint8_t* line = &picture.pixels[static_cast<std::size_t>(row * font.height() + y) * picture.width +
                                        static_cast<std::size_t>(column * font.width())];
        for (int x = 0; x < font.width(); ++x) line[x] = font.Pixel(cell.character, x, y) ? fore : back;
      }
    }
  }
  return picture;
}

std::array<uint8_t, 3> VgaColour(int colour) { return kVgaPalette[static_cast<std::size_t>(colour & 15)]; }

bool WritePng(const std::string& path, const ScreenPicture& picture, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = kVgaPalette.size();
  // The row stride is the width because a pixel is one byte.
  if (png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), picture.width, kVgaPalette.data()) == 0) {
    error = path + ": cannot be written: " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace qv::host
