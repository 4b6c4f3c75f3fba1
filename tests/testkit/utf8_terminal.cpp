/*
 * Runs the door's bytes through libvterm and reads the resulting screen back as text. Feed hands
 * UTF-8 straight on and converts code page 437 first, so the emulator sees UTF-8 either way; Row
 * then encodes the cells' code points again. Rows and columns count from 1 for the caller and from
 * 0 in libvterm. WithoutTelnetCommands works on a plain string and needs no terminal.
 */
#include "testkit/utf8_terminal.h"

#include <vterm.h>

#include <stdexcept>

#include "platform/machine/cp437.h"

namespace qv::testkit {
namespace {

// The lead byte tells the length and each following byte carries six bits: 0x2588 becomes 0xE2
// 0x96 0x88.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

Utf8Terminal::Utf8Terminal(int columns, int rows, TerminalBytes bytes)
    : vterm_(vterm_new(rows, columns)),
      screen_(nullptr),
      state_(nullptr),
      columns_(columns),
      rows_(rows),
      bytes_(bytes) {
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  state_ = vterm_obtain_state(vterm_);
  vterm_screen_reset(screen_, 1);
}

// screen_ and state_ belong to vterm_ and are freed with it.
Utf8Terminal::~Utf8Terminal() { vterm_free(vterm_); }

void Utf8Terminal::Feed(std::string_view bytes) {
  if (bytes_ == TerminalBytes::kUtf8) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    return;
  }
  std::string converted;
  for (char byte : bytes) {
    // Escape sequences and control bytes lie below 0x80, so they reach the emulator unchanged.
    if (static_cast<uint8_t>(byte) < 0x80) {
      converted += byte;
    } else {
      AppendCp437Utf8(converted, static_cast<uint8_t>(byte));
    }
  }
  vterm_input_write(vterm_, converted.data(), converted.size());
}

std::string Utf8Terminal::TakeAnswers() {
  std::string answers;
  char buffer[256];
  while (size_t got = vterm_output_read(vterm_, buffer, sizeof buffer)) answers.append(buffer, got);
  return answers;
}

std::string Utf8Terminal::Row(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
    // A wide character also fills the next cell, which holds no text of its own: width 2 at column
    // 10 makes the loop go on at 12. Such a row has fewer characters than columns.
    if (cell.width > 1) column += cell.width - 1;
  }
  return text;
}

std::string Utf8Terminal::Screen() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
  return text;
}

int Utf8Terminal::CursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(state_, &position);
  return position.col + 1;
}

int Utf8Terminal::CursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(state_, &position);
  return position.row + 1;
}

std::string WithoutTelnetCommands(const std::string& bytes) {
  std::string data;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b != 0xFF) {
      data += bytes[i];
      continue;
    }
    if (++i >= bytes.size()) break;
    uint8_t command = static_cast<uint8_t>(bytes[i]);
    if (command == 0xFF) {
      data += '\xFF';
    } else if (command >= 0xFB && command <= 0xFE) {
      // Steps onto the option byte, and the loop's own increment goes past it: 0xFF 0xFB 0x01
      // leaves nothing in data.
      ++i;  // WILL, WONT, DO, DONT and their option
    } else if (command == 0xFA) {
      while (i + 1 < bytes.size() && !(bytes[i] == '\xFF' && bytes[i + 1] == '\xF0')) ++i;
      // The scan stops on the 0xFF of the closing pair; this moves to 0xF0 and the loop goes past
      // it. Without a closing pair the rest of the string is dropped.
      ++i;
    }
  }
  return data;
}

}  // namespace qv::testkit
