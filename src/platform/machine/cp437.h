// Code page 437, the PC's character set: the glyph of each of the 256 bytes as Unicode, with the
// control codes as the glyphs the PC shows for them (1 a smiling face, 27 a left arrow).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

char32_t Cp437ToUnicode(uint8_t byte);
// The byte whose glyph is codePoint, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t codePoint);
// Appends the glyph of byte as UTF-8.
void AppendCp437Utf8(std::string& out, uint8_t byte);
// Code page 437 text as UTF-8, each byte its glyph.
std::string Cp437ToUtf8(std::string_view text);
// UTF-8 text as code page 437 bytes; a character the code page has no glyph for, and a byte that
// is not UTF-8, is "?".
std::string Utf8ToCp437(std::string_view text);

}  // namespace qv
