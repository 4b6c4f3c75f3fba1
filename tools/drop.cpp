// quorvelin-drop: makes, shows and changes the host's drop file (VRXDOOR.DAn) and host
// configuration file (VRXMAIN.CFn) from an INI description of their named fields.
//
//   quorvelin-drop make DESCRIPTION.ini FILE     write FILE from the description
//   quorvelin-drop show FILE                     print FILE as a description
//   quorvelin-drop set FILE NAME=VALUE...        change fields of FILE in place
//
// A description has a section [drop] or [host] with NAME = VALUE lines for the named fields
// (computerTypeNames.N for the host's computer-type names), and optionally a section [bytes]
// with OFFSET = HEX HEX ... for bytes no field names. Texts are code page 437 bytes; "\xNN"
// stands for any byte and "\\" for a backslash; a value in double quotes keeps its blanks.
#include <ini.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/host_files.h"

namespace {

using qv::FieldType;
using qv::RecordField;

// One record layout: the section name that selects it, its length in bytes and its named fields.
// AllFields and OnIniLine tell layouts apart by address, so pass kDrop and kHost by reference or
// pointer; a copy of kHost would lose its computerTypeNames fields.
struct Kind {
  std::string_view section;
  std::size_t size;
  std::span<const RecordField> fields;
};

const Kind kDrop{"drop", qv::DropFileRecord::kSize, qv::kDropFileFields};
const Kind kHost{"host", qv::HostConfigRecord::kSize, qv::kHostConfigFields};

struct Failure {
  std::string message;
};

// Unwinds to main, which prints the message and exits with 1. Make and Set write only as their
// last step, so a failure while parsing or assigning leaves the target file as it was.
[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

// The computer-type names of the host record as fields of their own.
std::vector<RecordField> AllFields(const Kind& kind) {
  std::vector<RecordField> fields(kind.fields.begin(), kind.fields.end());
  if (&kind == &kHost) {
    // Static so that the strings outlive this call for any returned field that refers to its name;
    // the list is filled completely before an element is used, so no later growth moves them.
    static std::vector<std::string> names;
    if (names.empty())
      for (int i = 0; i < qv::kComputerTypeNameCount; ++i) names.push_back("computerTypeNames." + std::to_string(i));
    for (int i = 0; i < qv::kComputerTypeNameCount; ++i)
      fields.push_back({names[i], static_cast<uint16_t>(qv::kComputerTypeNamesOffset + qv::kComputerTypeNameSize * i),
                        FieldType::kText, qv::kComputerTypeNameSize});
  }
  return fields;
}

// Turns description text into raw bytes. One enclosing pair of quotes is dropped first, and only
// if both ends have one; a lone quote stays as text.
std::string Unescape(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
    } else if (i + 1 < value.size() && value[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < value.size() && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
      unsigned byte = 0;
      auto [end, error] = std::from_chars(value.data() + i + 2, value.data() + i + 4, byte, 16);
      // The end check refuses a half-valid pair: "\x4G" stops after the 4.
      if (error != std::errc() || end != value.data() + i + 4) Fail("bad escape in \"" + std::string(value) + "\"");
      out += static_cast<char>(byte);
      // Skips the x and the two digits; the loop's own step skips the backslash.
      i += 3;
    } else {
      Fail("bad escape in \"" + std::string(value) + "\" (use \\xNN or \\\\)");
    }
  }
  return out;
}

// The inverse of Unescape, giving printable ASCII only: byte 0x82 becomes the four characters
// \x82.
std::string Escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  // Blanks at the ends would be trimmed by the INI reader. A leading quote also needs wrapping,
  // since Unescape would otherwise take a text such as "a" in quotes for a quoted value and drop
  // its own quotes.
  const bool blanksAtEnds = !out.empty() && (out.front() == ' ' || out.back() == ' ' || out.front() == '"');
  return blanksAtEnds ? "\"" + out + "\"" : out;
}

// Accepts a whole decimal number within inclusive bounds. Blanks, a plus sign, trailing
// characters, an empty value and overflow of 64 bits all fail. The bounds are what make the
// narrowing casts in SetField lossless.
int64_t ParseNumber(std::string_view name, std::string_view value, int64_t low, int64_t high) {
  int64_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < low || number > high)
    Fail(std::string(name) + ": \"" + std::string(value) + "\" is not a number from " + std::to_string(low) + " to " +
         std::to_string(high));
  return number;
}

void SetField(std::span<uint8_t> record, const RecordField& field, std::string_view value) {
  switch (field.type) {
    case FieldType::kText: {
      const std::string text = Unescape(value);
      // The field's size includes the length byte, so a size of 9 leaves room for 8 characters.
      // The count is taken after unescaping: "\x41\x42" counts as 2.
      if (text.size() > field.size - 1u)
        Fail(std::string(field.name) + " holds at most " + std::to_string(field.size - 1) + " characters");
      // Clears the whole field first, so that a shorter text leaves no tail of the former one. The
      // count is clamped to the end of the record.
      std::fill_n(record.begin() + field.offset, std::min<std::size_t>(field.size, record.size() - field.offset), 0);
      qv::SetRecordText(record, field.offset, text);
      break;
    }
    case FieldType::kU8:
      qv::SetRecordU8(record, field.offset, static_cast<uint8_t>(ParseNumber(field.name, value, 0, 255)));
      break;
    case FieldType::kU16:
      qv::SetRecordU16(record, field.offset, static_cast<uint16_t>(ParseNumber(field.name, value, 0, 65535)));
      break;
    case FieldType::kS16:
      qv::SetRecordS16(record, field.offset, static_cast<int16_t>(ParseNumber(field.name, value, -32768, 32767)));
      break;
    case FieldType::kS32:
      qv::SetRecordS32(record, field.offset,
                       static_cast<int32_t>(ParseNumber(field.name, value, INT32_MIN, INT32_MAX)));
      break;
  }
}

std::string FieldValue(std::span<const uint8_t> record, const RecordField& field) {
  switch (field.type) {
    case FieldType::kText: return Escape(qv::RecordText(record, field.offset));
    case FieldType::kU8: return std::to_string(qv::RecordU8(record, field.offset));
    case FieldType::kU16: return std::to_string(qv::RecordU16(record, field.offset));
    case FieldType::kS16: return std::to_string(qv::RecordS16(record, field.offset));
    case FieldType::kS32: return std::to_string(qv::RecordS32(record, field.offset));
  }
  return {};
}

// Looks the name up exactly, including case, and leaves the conversion and range checks to
// SetField.
void Assign(const Kind& kind, std::span<uint8_t> record, std::string_view name, std::string_view value) {
  for (const RecordField& field : AllFields(kind))
    if (field.name == name) return SetField(record, field, value);
  Fail("the " + std::string(kind.section) + " record has no field " + std::string(name));
}

// Stores consecutive bytes from a decimal offset, though the bytes themselves are hex: "10 = 1 FF"
// puts 1 at offset 10 and 255 at offset 11.
void SetBytes(std::span<uint8_t> record, std::string_view offsetText, std::string_view hexBytes) {
  std::size_t offset = static_cast<std::size_t>(ParseNumber("offset", offsetText, 0, record.size() - 1));
  std::istringstream in{std::string(hexBytes)};
  std::string byte;
  while (in >> byte) {
    // Tested before each store, because only the starting offset has been checked so far.
    if (offset >= record.size()) Fail("bytes at " + std::string(offsetText) + " run past the record");
    unsigned value = 0;
    auto [end, error] = std::from_chars(byte.data(), byte.data() + byte.size(), value, 16);
    // A "0x" prefix is refused, since parsing stops at the x; "1FF" parses but is above 255.
    if (error != std::errc() || end != byte.data() + byte.size() || value > 255) Fail("bad byte \"" + byte + "\"");
    record[offset++] = static_cast<uint8_t>(value);
  }
}

// Collects the INI file before a record exists, because its size depends on the section found. The
// lists keep file order, so of two lines for the same field the later one wins.
struct Description {
  const Kind* kind = nullptr;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::pair<std::string, std::string>> bytes;
  std::string error;
};

// Callback of ini_parse for one NAME = VALUE line; returning 0 reports the line as an error. The
// texts are copied, as the parser reuses its buffers.
int OnIniLine(void* user, const char* section, const char* name, const char* value) {
  auto& d = *static_cast<Description*>(user);
  std::string_view s = section;
  if (s == "bytes") {
    d.bytes.emplace_back(name, value);
    return 1;
  }
  const Kind* kind = s == kDrop.section ? &kDrop : s == kHost.section ? &kHost : nullptr;
  // One description makes one record, so [drop] and [host] cannot be mixed; [bytes] goes with
  // either and does not choose the kind.
  if (kind == nullptr || (d.kind != nullptr && d.kind != kind)) {
    d.error = "unexpected section [" + std::string(s) + "]";
    return 0;
  }
  d.kind = kind;
  d.fields.emplace_back(name, value);
  return 1;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

// The host configuration file by its size or its name; anything else is a drop file.
const Kind& KindOfFile(const std::string& path, std::size_t size) {
  // An exact size outranks the name, so a renamed file is still recognised. A short file or one
  // with trailing bytes matches neither size, and its name decides.
  if (size == kHost.size) return kHost;
  if (size == kDrop.size) return kDrop;
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which takes the whole
  // path.
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.rfind("VRXMAIN", 0) == 0 ? kHost : kDrop;
}

int Make(const std::string& descriptionPath, const std::string& path) {
  // Set before parsing: a ';' inside a value stays part of it, and an indented line is not joined
  // to the one before.
  ini_allow_inline_comments = false;
  ini_allow_multiline = false;
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_max_line = 4096;
  Description d;
  const int line = ini_parse(descriptionPath.c_str(), OnIniLine, &d);
  if (line < 0) Fail("cannot read " + descriptionPath);
  // A refusal by OnIniLine also comes back as a positive line number, so its specific message is
  // tried before the general one.
  if (!d.error.empty()) Fail(descriptionPath + ":" + std::to_string(line) + ": " + d.error);
  if (line > 0) Fail(descriptionPath + ":" + std::to_string(line) + ": not an INI line");
  if (d.kind == nullptr) Fail(descriptionPath + ": no [drop] or [host] section");
  // Starts from zeros, so fields and bytes the description omits are zero. Show relies on this
  // when it leaves out unnamed zero bytes.
  std::vector<uint8_t> record(d.kind->size, 0);
  for (const auto& [name, value] : d.fields) Assign(*d.kind, record, name, value);
  // After all fields, wherever [bytes] stands in the file, so that raw bytes can override a length
  // byte that SetField has just written.
  for (const auto& [offset, bytes] : d.bytes) SetBytes(record, offset, bytes);
  WriteFile(path, record);
  return 0;
}

int Show(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  const Kind& kind = KindOfFile(path, bytes.size());
  // The notes start with ';', which the INI reader takes as a comment, so the output can be given
  // to make.
  if (bytes.size() < kind.size)
    std::cout << "; " << path << " is " << bytes.size() << " bytes, shorter than a record of " << kind.size
              << "; missing bytes show as zero\n";
  else if (bytes.size() > kind.size)
    std::cout << "; " << path << " has " << bytes.size() - kind.size << " bytes after its first record\n";
  // Pads a short file and cuts a long one to exactly one record; it must follow the size notes
  // above.
  bytes.resize(kind.size, 0);
  std::cout << "[" << kind.section << "]\n";
  std::vector<bool> named(kind.size, false);
  // A length byte that runs past its field: the field's own characters, and the length byte
  // again under [bytes], so that the same record is made again.
  std::vector<std::size_t> longTexts;
  for (const RecordField& field : AllFields(kind)) {
    // With a field size of 9, a length byte of 12 runs past the 8 characters the field can hold.
    const bool runsPast = field.type == FieldType::kText && bytes[field.offset] > field.size - 1;
    std::string value = FieldValue(bytes, field);
    if (runsPast) {
      value = Escape(std::string_view(reinterpret_cast<const char*>(bytes.data()) + field.offset + 1, field.size - 1u));
      longTexts.push_back(field.offset);
    }
    std::cout << field.name << " = " << value << "\n";
    // Marks the field's bytes as shown, so that the scan for unnamed bytes below passes over them.
    for (std::size_t i = field.offset; i < field.offset + field.size && i < kind.size; ++i) named[i] = true;
  }
  bool header = !longTexts.empty();
  if (header) std::cout << "[bytes]\n";
  for (std::size_t offset : longTexts) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[offset]);
    std::cout << offset << " = " << hex << "\n";
  }
  // Prints runs of unnamed nonzero bytes. No step in the loop head: either the skip or the inner
  // loop advances i.
  for (std::size_t i = 0; i < kind.size;) {
    if (named[i] || bytes[i] == 0) {
      ++i;
      continue;
    }
    if (!header) std::cout << "[bytes]\n";
    header = true;
    std::cout << i << " =";
    // A run ends at a zero, a named byte, the record's end or 32 bytes. Unnamed bytes 01 00 02
    // from offset 5 give "5 = 01" and "7 = 02".
    for (std::size_t n = 0; i < kind.size && !named[i] && bytes[i] != 0 && n < 32; ++i, ++n) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
      std::cout << hex;
    }
    std::cout << "\n";
  }
  return 0;
}

int Set(const std::string& path, const std::vector<std::string>& assignments) {
  std::vector<uint8_t> bytes = ReadFile(path);
  const Kind& kind = KindOfFile(path, bytes.size());
  if (bytes.size() < kind.size)
    Fail(path + " is shorter than a " + std::string(kind.section) + " record (" + std::to_string(kind.size) +
         " bytes)");
  // Only the first record can be changed; bytes after it remain in the buffer and are written back
  // unchanged.
  std::span<uint8_t> record(bytes.data(), kind.size);
  for (const std::string& assignment : assignments) {
    // Splits at the first '=', so the value may contain more of them. Blanks are not trimmed here:
    // "NAME =5" looks for a field whose name ends in a blank.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) Fail("\"" + assignment + "\" is not NAME=VALUE");
    Assign(kind, record, assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  WriteFile(path, bytes);
  return 0;
}

int Usage() {
  std::cerr << "usage: quorvelin-drop make DESCRIPTION.ini FILE\n"
               "       quorvelin-drop show FILE\n"
               "       quorvelin-drop set FILE NAME=VALUE...\n";
  return 2;
}

}  // namespace

// Exit codes are 0 for success, 1 for a Failure and 2 for wrong usage. The argument counts are
// checked here, and set needs at least one assignment.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "make") return Make(args[1], args[2]);
    if (args.size() == 2 && args[0] == "show") return Show(args[1]);
    if (args.size() >= 3 && args[0] == "set") return Set(args[1], {args.begin() + 2, args.end()});
    return Usage();
  } catch (const Failure& failure) {
    std::cerr << "quorvelin-drop: " << failure.message << "\n";
    return 1;
  }
}
