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

// Reads the open file as a session shows it: byte(ch) for each byte in turn, and lineEnd() where
// a line of the file ends (at its CR, which is passed with one LF right behind it, or at the
// file's end; with lineFeedEnds also at a LF of its own, which is passed). Either answers false
// to stop.
template <typename Byte, typename LineEnd>
void ReadAsShown(SharedTextFile& file, bool lineFeedEnds, Byte&& byte, LineEnd&& lineEnd) {
  bool atEnd = true;
  if (TextEof(file, atEnd) != 0 || atEnd) return;
  for (;;) {
    uint8_t ch = 0;
    if (ReadTextChar(file, ch) != 0) return;
    if (!lineFeedEnds || ch != kLineFeed) {
      if (!byte(ch)) return;
      bool lineEnded = true;
      if (TextEoln(file, lineEnded) != 0) return;
      // Inside a line the next character is neither a CR nor the end: the file goes on.
      if (!lineEnded) continue;
      SkipTextLine(file);
    }
    if (!lineEnd()) return;
    if (TextEof(file, atEnd) != 0 || atEnd) return;
  }
}

void ShowFile(std::string_view name, bool paged) {
  OpenDisplayFile shown;
  SharedTextFile& file = shown.file;
  if (!OpenWithAttempts(shown, name)) return;
  const uint16_t pageLines = static_cast<uint16_t>(doorSession.dropFile.screenLines() - 1);
  uint8_t lineCount = 0;
  // A paged file is one the sysop types, which may well be a Linux text file: there a LF of its
  // own ends a line too, as CR LF does, so that it is shown as lines and paged.
  ReadAsShown(
      file, paged,
      [](uint8_t ch) {
        if (CarrierGone()) return false;
        if (!doorSession.localMode) SendByte(ch);
        EmulateChar(ch);
        return true;
      },
      [&] {
        NewLine();
        ++lineCount;
        if (paged && lineCount >= pageLines) {
          if (!MorePrompt()) {
            CloseText(file);
            FlushKeys();
            return false;
          }
          lineCount = 0;
        }
        return true;
      });
}

}  // namespace

namespace {

ShortText FileToShow(std::string_view name) { return DisplayFileFor(name, doorSession.ansi); }

}  // namespace

ShortText DisplayFileFor(std::string_view name, bool ansi) {
  ShortText base = Cut79(name);
  ShortText ans = Cut79(base + ".ANS");
  ShortText asc = Cut79(base + ".ASC");
  if (FileExists(base)) return base;
  if (ansi && FileExists(ans)) return ans;
  if (FileExists(asc)) return asc;
  return {};
}

void DisplayFile(std::string_view name, bool paged) {
  if (const ShortText file = FileToShow(name); !file.empty()) ShowFile(file, paged);
}

bool DisplayFileFound(std::string_view name) { return !FileToShow(name).empty(); }

bool ReadShownFile(std::string_view file, const std::function<void(int step)>& step) {
  OpenDisplayFile shown;
  if (!OpenWithAttempts(shown, file)) return false;
  ReadAsShown(
      shown.file, false,
      [&](uint8_t ch) {
        step(ch);
        return true;
      },
      [&] {
        step(kShownLineEnd);
        return true;
      });
  return true;
}

}  // namespace qv
