/*
 * Turns the text of a drop file into the door's own records. ConvertDropFile clears the result,
 * splits the text into lines, and hands them to the converter of the given format, which collects
 * the shared facts in a Caller and sets the line and node in the ForeignCall. Fill then writes the
 * Caller, the options and the defaults into the two byte records, so it has to run last, once the
 * node is final. The lines are views into the text, which must stay alive until the conversion
 * returns. Numbers are held to the range of their record field while they are read, before
 * anything narrows them.
 */
#include "door/foreign_drop_file.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "door/output.h"
#include "door/session.h"

namespace qv {
namespace {

// Used when neither the board's options nor the drop file give a value; no format supplies a text
// directory, so for that one only the option comes first.
constexpr std::string_view kDefaultBoardName = "BBS";
constexpr std::string_view kDefaultSysop = "Sysop";
constexpr std::string_view kDefaultTextDirectory = "C:\\TEXT\\";

struct FormatInfo {
  std::string_view name;
  // ConvertDoor32 indexes its lines directly and relies on this minimum. The other two converters
  // also read later lines, which may be missing.
  std::size_t requiredLines;  // up to the last line the door needs
};

FormatInfo InfoOf(DropFormat format) {
  switch (format) {
    case DropFormat::kDoor32: return {"DOOR32.SYS", 11};
    case DropFormat::kDoorSys: return {"DOOR.SYS", 20};
    case DropFormat::kDorInfo: return {"DORINFO", 12};
  }
  return {"", 0};
}

// A carriage return is dropped only at the end, which is what turns a CR LF line end into a plain
// one once the text is split at LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The lines of the file, each without its line end (CR LF or LF) and outer blanks.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(Trim(text.substr(0, end)));
    // The last line may lack its LF; end is then the size of the text, and the minimum keeps the
    // step from going past it. A final LF adds no empty line: "a", LF, "b", LF gives two lines.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The number a field starts with ("38400 BAUD,N,8,1" is 38400), held to [low, high]; none
// for a field that does not start with one.
std::optional<int64_t> LeadingNumber(std::string_view field, int64_t low, int64_t high) {
  int64_t value = 0;
  const char* begin = field.data();
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over first.
  if (!field.empty() && field.front() == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, field.data() + field.size(), value);
  if (end == begin) return std::nullopt;
  // from_chars leaves value untouched when the digits overflow, so the sign picks the bound. A
  // number that fits 64 bits is clamped instead: with 0 to 65535, "70000" gives 65535 and "-5"
  // gives 0.
  if (ec == std::errc::result_out_of_range) value = field.front() == '-' ? low : high;
  return std::clamp(value, low, high);
}

// The fallback 0 is not clamped, so the range passed in has to include 0.
int64_t NumberOr0(std::string_view field, int64_t low, int64_t high) {
  return LeadingNumber(field, low, high).value_or(0);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters of b as
  // a has. Only ASCII letters are folded, whatever the locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

// "COM0" or "COM0:": the host's mark for a local session.
bool IsLocalPort(std::string_view port) {
  if (port.ends_with(':')) port.remove_suffix(1);
  return SameIgnoringCase(port, "COM0");
}

// MM-DD-YYYY (or with slashes) as MM/DD/YY, the eight characters of the record's date.
std::string ShortDate(std::string_view date) {
  // "03-15-2024" becomes "03/15/24". Other forms pass unchanged, and SetText later cuts them to
  // the field.
  if (date.size() == 10 && (date[2] == '-' || date[2] == '/') && (date[5] == '-' || date[5] == '/'))
    return std::string(date.substr(0, 2)) + "/" + std::string(date.substr(3, 2)) + "/" + std::string(date.substr(8, 2));
  return std::string(date);
}

// A text field of a record, cut to the characters its field holds.
void SetText(std::span<uint8_t> record, const RecordField& field, std::string_view text) {
  // The field's size counts its length byte, so userName with 31 holds 30 characters.
  // SetRecordText itself cuts only at the end of the record; without this cut a long name would
  // run into the location.
  SetRecordText(record, field.offset, text.substr(0, field.size - 1u));
}

// Being consteval, a misspelled field name stops the build instead of failing at run time.
consteval uint16_t Drop(std::string_view name) { return FieldOffset(kDropFileFields, name); }

// What the formats have in common, set field by field; every other field stays zero or blank.
struct Caller {
  // Texts joined or rebuilt from the lines are owned strings; the string_view members point into
  // the drop file's text.
  std::string name;
  std::string_view location;
  int64_t securityLevel = 0;
  int64_t minutesLeft = 0;
  bool ansi = false;
  int64_t screenLines = 0;
  int64_t baudRate = 0;
  int64_t lockedRate = 0;
  std::string lastDate;
  std::string_view lastTime;
  int64_t calls = 0;
  bool remote = false;
  bool fossil = false;
  std::string_view boardName;  // the drop file's, empty when it has none
  std::string sysop;
};

void Fill(const Caller& caller, const ForeignDropFile& file, const BoardConfig& board, ForeignCall& call) {
  std::span<uint8_t> drop = call.drop.bytes;
  SetText(drop, FieldNamed(kDropFileFields, "userName"), caller.name);
  SetText(drop, FieldNamed(kDropFileFields, "location"), caller.location);
  SetText(drop, FieldNamed(kDropFileFields, "lastDate"), caller.lastDate);
  SetText(drop, FieldNamed(kDropFileFields, "lastTime"), caller.lastTime);
  SetText(drop, FieldNamed(kDropFileFields, "doorArguments"), file.doorArguments);
  // The narrowing casts here lose nothing because the converters have already clamped each value
  // to its field's range.
  SetRecordU16(drop, Drop("securityLevel"), static_cast<uint16_t>(caller.securityLevel));
  SetRecordU16(drop, Drop("calls"), static_cast<uint16_t>(caller.calls));
  SetRecordU16(drop, Drop("screenLines"), static_cast<uint16_t>(caller.screenLines));
  SetRecordS32(drop, Drop("connectBaudRate"), static_cast<int32_t>(caller.baudRate));
  SetRecordS32(drop, Drop("lockedRate"), static_cast<int32_t>(caller.lockedRate));
  SetRecordS16(drop, Drop("timeLeft"), static_cast<int16_t>(caller.minutesLeft));
  SetRecordU8(drop, Drop("ansiFlag"), caller.ansi ? 1 : 0);
  SetRecordU8(drop, Drop("localFlag"), caller.remote ? 0 : 1);
  SetRecordU8(drop, Drop("comPort"), caller.remote ? 1 : 0);  // the caller is on COM1
  SetRecordU8(drop, Drop("portDriver"), caller.fossil || board.fossil ? kFossilPortDriver : 0);
  // A node above 255 is beyond the byte; the platform gives it to the door instead.
  SetRecordU8(drop, Drop("hostNode"), call.node <= 255 ? static_cast<uint8_t>(call.node) : 0);

  std::span<uint8_t> host = call.host.bytes;
  // The board's option wins, then the drop file's text, then the default. An option that is set
  // but empty still wins.
  const std::string_view boardName = caller.boardName.empty() ? kDefaultBoardName : caller.boardName;
  const std::string_view sysop = caller.sysop.empty() ? kDefaultSysop : std::string_view(caller.sysop);
  SetText(host, FieldNamed(kHostConfigFields, "boardName"), board.name.value_or(std::string(boardName)));
  SetText(host, FieldNamed(kHostConfigFields, "sysopName"), board.sysop.value_or(std::string(sysop)));
  SetText(host, FieldNamed(kHostConfigFields, "textDirectory"),
          board.textDirectory.value_or(std::string(kDefaultTextDirectory)));
  for (int k = 1; k <= 6; ++k)
    call.host.setColourSequence(k,
                                AttributeToSgr(board.colours[k - 1].value_or(kDefaultColourAttributes[k - 1])) + "m");
}

constexpr int64_t kU16Max = 65535;
constexpr int64_t kS16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t kS16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kS32Max = std::numeric_limits<int32_t>::max();

// The upper bound is one above the largest node so that too large a number can be told from 65535:
// "70000" is held to 65536 and becomes node 1, while "65535" stays.
uint16_t NodeOr1(std::string_view field) {
  const int64_t node = NumberOr0(field, 0, kU16Max + 1);
  return node >= 1 && node <= kU16Max ? static_cast<uint16_t>(node) : 1;
}

bool ConvertDoor32(const std::vector<std::string_view>& line, bool lineConfigured, Caller& caller, ForeignCall& call,
                   std::string& error) {
  const std::string_view type = line[0];
  // The text is compared exactly, so "01" is refused as well.
  if (type != "0" && type != "1" && type != "2") {
    error = "line 1: comm type \"" + std::string(type) + "\" is not 0 (local), 1 (serial) or 2 (telnet)";
    return false;
  }
  caller.remote = type != "0";
  if (caller.remote && !lineConfigured) {
    const std::optional<int64_t> handle =
        LeadingNumber(line[1], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Writing the number back and comparing refuses what LeadingNumber tolerates: "5abc" reads as
    // 5 but differs from "5", and "+5", "007" or a clamped number differ too. "-1" passes and
    // selects stdio below.
    if (!handle || std::to_string(*handle) != line[1]) {
      error = "line 2: the caller's handle \"" + std::string(line[1]) + "\" is not a descriptor number";
      return false;
    }
    if (*handle < 0) {
      // The host keeps the socket and gives the caller on standard input and output, converting
      // the door's bytes for the caller's terminal itself.
      call.line = "stdio";
      call.lineNote = "line 2 is " + std::string(line[1]) +
                      ": the host keeps the socket, and the caller is on standard input and output";
    } else {
      call.handle = static_cast<int>(*handle);
      // Handle 5 gives "fd:5+telnet" for type 2 and "fd:5" for type 1.
      call.line = "fd:" + std::to_string(*handle) + (type == "2" ? "+telnet" : "");
      call.lineEncoding = "auto";
    }
  }
  caller.baudRate = NumberOr0(line[2], 0, kS32Max);
  caller.name = std::string(line[6].empty() ? line[5] : line[6]);
  caller.securityLevel = NumberOr0(line[7], 0, kU16Max);
  caller.minutesLeft = NumberOr0(line[8], kS16Min, kS16Max);
  caller.ansi = NumberOr0(line[9], 0, kU16Max) >= 1;
  call.node = NodeOr1(line[10]);
  return true;
}

void ConvertDoorSys(const std::vector<std::string_view>& line, Caller& caller, ForeignCall& call) {
  auto at = [&](std::size_t number) { return number <= line.size() ? line[number - 1] : std::string_view(); };
  caller.remote = !IsLocalPort(at(1));
  // This format names no descriptor, so a remote caller is put on standard input and output,
  // whether or not COM1 is configured.
  if (caller.remote) call.line = "stdio";
  caller.baudRate = NumberOr0(at(2), 0, kS32Max);
  call.node = NodeOr1(at(4));
  caller.lockedRate = NumberOr0(at(5), 0, kS32Max);
  // The alias of a 52-line file is what the caller is called on the board.
  caller.name = std::string(at(36).empty() ? at(10) : at(36));
  caller.location = at(11);
  caller.securityLevel = NumberOr0(at(15), 0, kU16Max);
  caller.calls = NumberOr0(at(16), 0, kU16Max);
  caller.lastDate = ShortDate(at(17));
  caller.minutesLeft = NumberOr0(at(19), kS16Min, kS16Max);
  caller.ansi = SameIgnoringCase(at(20), "GR") || SameIgnoringCase(at(20), "RIP");
  caller.screenLines = NumberOr0(at(21), 0, kU16Max);
  caller.lastTime = at(45);
  // The password (line 14) is never read.
}

void ConvertDorInfo(const std::vector<std::string_view>& line, std::string_view fileName, Caller& caller,
                    ForeignCall& call) {
  auto at = [&](std::size_t number) { return number <= line.size() ? line[number - 1] : std::string_view(); };
  caller.boardName = at(1);
  // Trimming removes the blank left when either name is missing; with both missing the result is
  // empty and Fill uses the default. The view is copied at once because the joined text lives only
  // until the end of the statement.
  caller.sysop = std::string(Trim(std::string(at(2)) + " " + std::string(at(3))));
  caller.remote = !IsLocalPort(at(4));
  if (caller.remote) call.line = "stdio";
  caller.baudRate = NumberOr0(at(5), 0, kS32Max);
  caller.name = std::string(Trim(std::string(at(7)) + " " + std::string(at(8))));
  caller.location = at(9);
  caller.ansi = NumberOr0(at(10), 0, kU16Max) >= 1;
  caller.securityLevel = NumberOr0(at(11), 0, kU16Max);
  caller.minutesLeft = NumberOr0(at(12), kS16Min, kS16Max);
  caller.fossil = at(13) == "-1";
  // DORINFOn.DEF: the node is the digit in its name.
  const std::size_t slash = fileName.find_last_of('/');
  const std::string_view base = fileName.substr(slash == std::string_view::npos ? 0 : slash + 1);
  // "DORINFO3.DEF" has 12 characters and its digit at index 7, giving node 3. A name of another
  // length, or with 0 or a letter there, gives node 1.
  const char digit = base.size() == 12 ? base[7] : '1';
  call.node = digit >= '1' && digit <= '9' ? static_cast<uint16_t>(digit - '0') : 1;
}

}  // namespace

// On failure the records are left zeroed and the line empty, but call.node keeps the value it had
// before.
bool ConvertDropFile(std::string_view text, const ForeignDropFile& file, const BoardConfig& board, ForeignCall& call,
                     std::string& error) {
  // Afresh field by field: assigning a new ForeignCall would build its 17 KiB on the stack first.
  // Each format sets the node.
  call.drop.bytes.fill(0);
  call.host.bytes.fill(0);
  call.line.clear();
  call.lineEncoding.clear();
  call.handle.reset();
  call.lineNote.clear();
  const FormatInfo info = InfoOf(file.format);
  auto fail = [&](const std::string& message) {
    error = std::string(file.path) + ": " + message;
    return false;
  };
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
    return fail("not a drop file: a zero byte at offset " + std::to_string(zero) + ", so not text");
  const std::vector<std::string_view> lines = LinesOf(text);
  // Blank lines count too; only their number is checked here, not what they hold.
  if (lines.size() < info.requiredLines)
    return fail("not a " + std::string(info.name) + " file: " + std::to_string(lines.size()) + " lines, " +
                std::to_string(info.requiredLines) + " at least");
  Caller caller;
  switch (file.format) {
    case DropFormat::kDoor32:
      if (std::string message; !ConvertDoor32(lines, file.lineConfigured, caller, call, message)) return fail(message);
      break;
    case DropFormat::kDoorSys: ConvertDoorSys(lines, caller, call); break;
    case DropFormat::kDorInfo: ConvertDorInfo(lines, file.path, caller, call); break;
  }
  // Has to come before Fill, which copies the node into the record: node 300 stays in call.node,
  // while the record's byte gets 0.
  if (file.node != 0) call.node = file.node;
  Fill(caller, file, board, call);
  return true;
}

// Starts with the path and line like the messages of ConvertDropFile, so a descriptor refused
// after the conversion reads the same to the sysop.
std::string CallerHandleError(std::string_view path, int handle, std::string_view what) {
  return std::string(path) + ": line 2: the caller's handle " + std::to_string(handle) + " is " + std::string(what) +
         ", not a socket, a terminal or a pipe the host left open";
}

}  // namespace qv
