// A display file's bytes through the local ANSI emulator onto the PC screen.
#include <string_view>

#include "support/ansi_emulator.h"
#include "testkit/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qv::testkit::TestMachine pc;
  qv::ClearLocalScreen();
  qv::StartAnsiEmulator();
  qv::EmulateText(std::string_view(reinterpret_cast<const char*>(data), size));
  const qv::TextScreen& screen = pc.machine.screen();
  if (screen.CursorColumn() >= qv::TextScreen::kColumns || screen.CursorRow() >= screen.Rows()) std::abort();
  return 0;
}
