#include "door/display_files.h"

#include "comm/port_layer.h"
#include "door/host_files.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "support/ansi_emulator.h"
#include "support/files.h"
#include "support/short_text.h"

namespace qv {
namespace {

constexpr int kOpenAttempts = 101;
constexpr uint8_t kLineFeed = 10;

ShortText Cut79(std::string_view name) { return ShortText(name.substr(0, kDisplayNameMax)); }

// Closes the display file on every way out, a program end from the More prompt included. The
// file is read in pieces of its own buffer, not of the stream's 128 bytes: a bulletin of a
// megabyte is 256 reads, not 8,192.
struct OpenDisplayFile {
  SharedTextFile file;
  uint8_t buffer[4096];
  ~OpenDisplayFile() {
    if (file.mode != kTextClosed) CloseText(file);
  }
};

bool OpenWithAttempts(OpenDisplayFile& shown, std::string_view name) {
  SharedTextFile& file = shown.file;
  AssignSharedText(file, name, true, true);
  file.bufferPtr = shown.buffer;
  file.bufferSize = sizeof shown.buffer;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt)
    if (ResetText(file) == 0) return true;
  return false;
}

bool CarrierGone() { return doorSession.checkCarrier && !CarrierDetected(doorSession.port); }

// The More prompt; false when the caller answered N.
bool MorePrompt() {
  SaveCursor();
  WriteText("More [Y/n] >");
  KeyCode key = GetKey();
  if (key == 'N' || key == 'n') {
    NewLine();
    return false;
  }
  RestoreCursor();
  return true;
}

void ShowFile(std::string_view name, bool paged) {
  OpenDisplayFile shown;
  SharedTextFile& file = shown.file;
  if (!OpenWithAttempts(shown, name)) return;
  const uint16_t pageLines = static_cast<uint16_t>(doorSession.dropFile.screenLines() - 1);
  uint8_t lineCount = 0;
  bool atEnd = true;
  if (TextEof(file, atEnd) != 0 || atEnd) return;
  for (;;) {
    if (CarrierGone()) return;
    uint8_t ch = 0;
    if (ReadTextChar(file, ch) != 0) return;
    // A paged file is one the sysop types, which may well be a Linux text file: there a LF of
    // its own ends a line too, as CR LF does, so that it is shown as lines and paged.
    if (!paged || ch != kLineFeed) {
      if (!doorSession.localMode) SendByte(ch);
      EmulateChar(ch);
      bool lineEnd = true;
      if (TextEoln(file, lineEnd) != 0) return;
      // Inside a line the next character is neither a CR nor the end: the file goes on.
      if (!lineEnd) continue;
      SkipTextLine(file);
    }
    NewLine();
    ++lineCount;
    if (paged && lineCount >= pageLines) {
      if (!MorePrompt()) {
        CloseText(file);
        FlushKeys();
        return;
      }
      lineCount = 0;
    }
    if (TextEof(file, atEnd) != 0 || atEnd) return;
  }
}

}  // namespace

namespace {

// The file DisplayFile shows for name, or an empty name when there is none.
ShortText FileToShow(std::string_view name) {
  ShortText base = Cut79(name);
  ShortText ans = Cut79(base + ".ANS");
  ShortText asc = Cut79(base + ".ASC");
  if (FileExists(base)) return base;
  if (doorSession.ansi && FileExists(ans)) return ans;
  if (FileExists(asc)) return asc;
  return {};
}

}  // namespace

void DisplayFile(std::string_view name, bool paged) {
  if (const ShortText file = FileToShow(name); !file.empty()) ShowFile(file, paged);
}

bool DisplayFileFound(std::string_view name) { return !FileToShow(name).empty(); }

}  // namespace qv
