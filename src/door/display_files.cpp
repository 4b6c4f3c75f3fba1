#include "door/display_files.h"

#include <functional>

#include "comm/port_layer.h"
#include "door/host_files.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/files.h"
#include "support/format.h"

namespace qv {
namespace {

constexpr std::size_t kNameMax = 79;
constexpr int kOpenAttempts = 101;
// Collected after the "@" of a macro: at most this many characters.
constexpr std::size_t kTokenMax = 21;
// Replacements per text: each scan starts over, so a value that holds its own macro (a caller
// named "@USERNAME@") would expand without end. No text of 255 characters holds more macros.
constexpr int kMaxReplacements = 255;

ShortText Cut79(std::string_view name) { return ShortText(name.substr(0, kNameMax)); }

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
    if (!doorSession.localMode) SendByte(ch);
    EmulateChar(ch);
    bool lineEnd = true;
    if (TextEoln(file, lineEnd) != 0) return;
    // Inside a line the next character is neither a CR nor the end: the file goes on.
    if (!lineEnd) continue;
    SkipTextLine(file);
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

ShortText Number(int32_t value) { return IntToText(value); }

ShortText RatioTypeText(uint16_t type) {
  switch (type) {
    case 0: return "files+bytes";
    case 1: return "files only";
    case 2: return "bytes only";
    case 3: return "disabled";
    default: return IntToText(type);
  }
}

// "BBS.DAT" that cannot be opened gives an empty value.
ShortText BbsStatsValue(bool total) {
  BbsStatsRecord stats;
  if (!ReadBbsStats(stats)) return {};
  return total ? Number(stats.totalCalls()) : Number(stats.todayCalls());
}

struct Macro {
  std::string_view name;
  std::function<ShortText()> value;
};

const DropFileRecord& Drop() { return doorSession.dropFile; }
const HostConfigRecord& Host() { return doorSession.hostConfig; }

// In the order they are compared.
const Macro kMacros[] = {
    {"USERNAME@", [] { return Drop().userName(); }},
    {"LOCATION@", [] { return Drop().location(); }},
    {"BOARDNAME@", [] { return Host().boardName(); }},
    {"SYSOP@", [] { return Host().sysopName(); }},
    {"BBSLOCATION@", [] { return Host().bbsLocation(); }},
    {"KITVERSION@", [] { return ShortText("2.66"); }},
    {"SECLEVELS@", [] { return Number(Drop().securityLevel()); }},
    {"PHONENR@", [] { return Drop().phoneNumber(); }},
    {"LASTTIME@", [] { return Drop().lastTime(); }},
    {"LASTDATE@", [] { return Drop().lastDate(); }},
    {"LASTCONF@", [] { return Number(Drop().lastConference()); }},
    {"MPOSTED@", [] { return Number(Drop().messagesPosted()); }},
    {"MRECIVED@", [] { return Number(Drop().messagesReceived()); }},
    {"UPS@", [] { return Number(Drop().uploads()); }},
    {"DOWNS@", [] { return Number(Drop().downloads()); }},
    {"RATIO@", [] { return Number(Drop().ratio()); }},
    {"RATIOTYPE@", [] { return RatioTypeText(Drop().ratioType()); }},
    {"COMPUTERTYPE@", [] { return Host().computerTypeName(Drop().computerType()); }},
    {"TIMEDAY@", [] { return Number(Drop().timePerDay()); }},
    {"TOPUPCPS@", [] { return Number(Drop().topUploadCps()); }},
    {"TOPDOWNCPS@", [] { return Number(Drop().topDownloadCps()); }},
    {"DOWNBDAY@", [] { return Number(Drop().downloadBytesDay()); }},
    {"UPK@", [] { return Number(Drop().uploadKilobytes()); }},
    {"DOWNK@", [] { return Number(Drop().downloadKilobytes()); }},
    {"CONFNAME@",
     [] {
       LoadConference(Drop().conferenceNumber());
       return doorSession.conference.name();
     }},
    {"CALLS@", [] { return Number(Drop().calls()); }},
    {"TIMELEFT@", [] { return Number(Drop().timeLeft()); }},
    {"DATE@", [] { return DateText('M'); }},
    {"TIME@", [] { return TimeText('E'); }},
    {"NODENR@", [] { return Number(Drop().hostNode()); }},
    {"TOTALSCALLS@", [] { return BbsStatsValue(true); }},
    {"TODAYCALLS@", [] { return BbsStatsValue(false); }},
    {"BAUD@", [] { return doorSession.localMode ? ShortText("Local") : Number(Drop().connectBaudRate()); }},
    {"MOREOFF@", [] { return ShortText(); }},
    {"MOREON@", [] { return ShortText(); }},
    {"CLS@", [] { return ShortText(); }},
};

}  // namespace

bool FileExists(std::string_view name) {
  uint8_t attributes = 0;
  if (platform::dos().GetAttributes(Cut79(name), attributes) != 0) return false;
  return (attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

void DisplayFile(std::string_view name, bool paged) {
  const ShortText base = Cut79(name);
  const ShortText ans = Cut79(base + ".ANS");
  const ShortText asc = Cut79(base + ".ASC");
  if (FileExists(base)) {
    ShowFile(base, paged);
  } else if (doorSession.ansi && FileExists(ans)) {
    ShowFile(ans, paged);
  } else if (FileExists(asc)) {
    ShowFile(asc, paged);
  }
}

void ExpandMacros(ShortText& text) {
  for (int replacements = 0; replacements < kMaxReplacements; ++replacements) {
    const std::size_t p = text.find('@');
    if (p == ShortText::npos) return;
    std::size_t end = p + 1;  // one past the token, which ends with its "@"
    while (end < text.size() && end - (p + 1) < kTokenMax)
      if (text[end++] == '@') break;
    const ShortText token = UpperCaseText(std::string_view(text).substr(p + 1, end - (p + 1)));
    const Macro* macro = nullptr;
    for (const Macro& candidate : kMacros)
      if (candidate.name == token) macro = &candidate;
    if (macro == nullptr) return;
    ShortText expanded = text.substr(0, p) + macro->value() + text.substr(p + 1 + macro->name.size());
    text = std::move(CutShort(expanded));
    if (macro->name == "CLS@") ClearScreen();
  }
}

}  // namespace qv
