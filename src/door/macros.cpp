/*
 * Fills in "@NAME@" macros by looking each one up in a fixed table whose entries compute their
 * text when asked. ExpandMacros drives the work: MacroTokenEnd marks off the characters after an
 * "@", FindMacro matches them, and the value is spliced in before the scan starts again. Values
 * come from the session's drop file and host configuration, the statistics and conference loaders,
 * and the clock. An unknown token is no error: it stays in the text, where the output engine's @X
 * step can still use it.
 */
#include "door/macros.h"

#include <functional>

#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "support/format.h"

namespace qv {
namespace {

// Collected after the "@" of a macro: at most this many characters.
constexpr std::size_t kTokenMax = 21;
// Replacements per text: each scan starts over, so a value that holds its own macro (a caller
// named "@USERNAME@") would expand without end. No text of 255 characters holds more macros.
constexpr int kMaxReplacements = 255;

ShortText Number(int32_t value) { return IntToText(value); }

ShortText RatioTypeText(uint16_t type) {
  // An unlisted type shows as its number, so 7 gives "7".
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

// The name leaves out the opening "@", keeps the closing one and must be in capitals, since
// FindMacro compares it with an upper-cased token. The value function runs at each replacement, so
// it sees the session as it is then, not as it was when the table was built.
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
       // The name is read from the shared doorSession.conference, so the load for the caller's
       // conference number has to come first.
       LoadConference(Drop().conferenceNumber());
       return doorSession.conference.name();
     }},
    {"CALLS@", [] { return Number(Drop().calls()); }},
    {"TIMELEFT@", [] { return Number(Drop().timeLeft()); }},
    {"DATE@", [] { return DateText('M'); }},
    {"TIME@", [] { return TimeText('E'); }},
    {"NODENR@", [] { return Number(HostNode()); }},
    {"TOTALSCALLS@", [] { return BbsStatsValue(true); }},
    {"TODAYCALLS@", [] { return BbsStatsValue(false); }},
    {"BAUD@", [] { return doorSession.localMode ? ShortText("Local") : Number(Drop().connectBaudRate()); }},
    {"MOREOFF@", [] { return ShortText(); }},
    {"MOREON@", [] { return ShortText(); }},
    {"CLS@", [] { return ShortText(); }},
};

// The macro the token (after its "@") names in any case, or null.
const Macro* FindMacro(std::string_view token) {
  // The whole token must match, so RATIO@ and RATIOTYPE@ cannot be confused.
  const ShortText upper = UpperCaseText(token);
  for (const Macro& macro : kMacros)
    if (macro.name == upper) return &macro;
  return nullptr;
}

}  // namespace

// Without a closing "@" the token stops at the limit or the end of the text and matches nothing,
// because every table name ends in "@". For "@DATE@ x" and at 0 the answer is 6.
std::size_t MacroTokenEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && end - (at + 1) < kTokenMax)
    if (text[end++] == '@') break;
  return end;
}

// The view returned points into the table, not into token, so it outlives the caller's text.
std::string_view MacroName(std::string_view token) {
  const Macro* macro = FindMacro(token);
  return macro ? macro->name : std::string_view();
}

void ExpandMacros(ShortText& text) {
  for (int replacements = 0; replacements < kMaxReplacements; ++replacements) {
    const std::size_t p = text.find('@');
    if (p == ShortText::npos) return;
    const std::size_t end = MacroTokenEnd(text, p);
    const Macro* macro = FindMacro(std::string_view(text).substr(p + 1, end - (p + 1)));
    if (macro == nullptr) return;
    // In "Hi @DATE@!" p is 3 and the name has 5 characters, so the tail resumes at 9, the "!".
    ShortText expanded = text.substr(0, p) + macro->value() + text.substr(p + 1 + macro->name.size());
    text = std::move(CutShort(expanded));
    // The macro's own value is empty; the clear goes out here, before Emit has sent any of the
    // text around it.
    if (macro->name == "CLS@") ClearScreen();
  }
}

}  // namespace qv
