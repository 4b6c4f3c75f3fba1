// The caller's side of an end-to-end test: a terminal that draws the bytes the door sent, and
// the telnet commands taken out of a telnet caller's bytes.
#pragma once
#include <chrono>
#include <string>

#include "support/ansi_emulator.h"
#include "testkit/testkit.h"

namespace qv {

// How long a caller waits for the door: generous, the door answers in milliseconds.
inline constexpr std::chrono::seconds kBound{10};

// The telnet commands taken out of what a telnet caller receives, IAC IAC made one 0xFF.
inline std::string WithoutTelnetCommands(const std::string& bytes) {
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
      ++i;  // WILL, WONT, DO, DONT and their option
    } else if (command == 0xFA) {
      while (i + 1 < bytes.size() && !(bytes[i] == '\xFF' && bytes[i + 1] == '\xF0')) ++i;
      ++i;
    }
  }
  return data;
}

// The caller's terminal: the bytes received, drawn by an ANSI emulator on a PC screen.
class Terminal {
 public:
  Terminal() { StartAnsiEmulator(); }
  void Show(const std::string& bytes) {
    ClearLocalScreen();
    StartAnsiEmulator();
    EmulateText(bytes);
  }
  std::string Screen() {
    std::string text;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < TextScreen::kColumns; ++column)
        text += static_cast<char>(pc.machine.screen().CellAt(column, row).character);
      text += '\n';
    }
    return text;
  }
  bool Shows(const std::string& bytes, const std::string& text) {
    Show(bytes);
    return Screen().find(text) != std::string::npos;
  }

 private:
  testkit::TestMachine pc;
};

}  // namespace qv
