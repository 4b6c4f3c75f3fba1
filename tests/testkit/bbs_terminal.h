// The caller's side of an end-to-end test: a BBS terminal that draws the bytes the door sent (the
// door's own ANSI emulator), and the telnet commands taken out of a telnet caller's bytes.
#pragma once
#include <chrono>
#include <string>

#include "support/ansi_emulator.h"
#include "testkit/testkit.h"
#include "testkit/utf8_terminal.h"

namespace qv {

// How long a caller waits for the door: generous, the door answers in milliseconds.
inline constexpr std::chrono::seconds kBound{10};

using testkit::WithoutTelnetCommands;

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
