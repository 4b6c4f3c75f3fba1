#include "platform/host/lines/line_encoding.h"

#include <array>
#include <cctype>
#include <cstring>

#include "platform/machine/cp437.h"

namespace qv::host {
namespace {

constexpr uint8_t kNul = 0, kBel = 7, kBs = 8, kTab = 9, kLf = 10, kFf = 12, kCr = 13, kEsc = 27;

// What a UTF-8 caller gets for each door byte outside escape sequences.
struct Utf8Glyph {
  uint8_t size;
  uint8_t bytes[3];
};

const std::array<Utf8Glyph, 256>& GlyphTable() {
  static const std::array<Utf8Glyph, 256> table = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (int byte = 0; byte < 256; ++byte) {
      std::string utf8;
      const bool control =
          byte == kEsc || byte == kCr || byte == kLf || byte == kBs || byte == kBel || byte == kTab || byte == kFf;
      if (control) {
        utf8 = static_cast<char>(byte);
      } else {
        AppendCp437Utf8(utf8, static_cast<uint8_t>(byte));
      }
      glyphs[byte].size = static_cast<uint8_t>(utf8.size());
      std::memcpy(glyphs[byte].bytes, utf8.data(), utf8.size());
    }
    return glyphs;
  }();
  return table;
}

void Append(uint8_t*& out, std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may hold no pointer, which memcpy must not get
  std::memcpy(out, bytes.data(), bytes.size());
  out += bytes.size();
}

void Append(ByteQueue& out, const void* bytes, size_t size) {
  if (size == 0) return;
  std::memcpy(out.Reserve(size), bytes, size);
  out.Commit(size);
}

// The most a door byte becomes on a UTF-8 line: FF and its clear and home.
constexpr size_t kMostPerByte = 8;
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
constexpr std::string_view kHome = "\x1b[H";

bool InSequence(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

void LineEncoder::Encode(const uint8_t* data, size_t size, ByteQueue& out) {
  if (!utf8_) return EncodeBytes(data, size, out);
  const std::array<Utf8Glyph, 256>& glyphs = GlyphTable();
  // In runs, so that the room reserved stays small whatever size is.
  constexpr size_t kRun = 1024;
  for (size_t start = 0; start < size; start += kRun) {
    const size_t end = start + kRun < size ? start + kRun : size;
    uint8_t* const begin = out.Reserve((end - start) * kMostPerByte);
    uint8_t* to = begin;
    for (size_t i = start; i < end; ++i) {
      const uint8_t byte = data[i];
      if (state_ != kText) {
        // Inside an escape sequence the bytes pass as they are; one that cannot belong to a
        // sequence ends it and is a byte of text.
        if (InSequence(byte)) {
          *to++ = byte;
          Append(to, SequenceByte(byte));
          continue;
        }
        state_ = kText;
      }
      const Utf8Glyph& glyph = glyphs[byte];
      to[0] = glyph.bytes[0];
      to[1] = glyph.bytes[1];
      to[2] = glyph.bytes[2];
      to += glyph.size;
      std::string_view extra;
      if (byte > kEsc || !Control(byte, extra)) {
        // A glyph in the last column moves the sysop's cursor to the next line at once; an
        // everyday terminal waits for the next glyph, and a CR LF after it would be a second line.
        if (++column_ > kColumns) {
          Append(to, "\r\n");
          column_ = 1;
        }
      }
      Append(to, extra);
    }
    out.Commit(static_cast<size_t>(to - begin));
  }
}

void LineEncoder::EncodeBytes(const uint8_t* data, size_t size, ByteQueue& out) {
  // The bytes in runs as they are, a clear's extra bytes after it.
  size_t from = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    std::string_view extra;
    if (state_ != kText && InSequence(byte)) {
      extra = SequenceByte(byte);
    } else {
      state_ = kText;
      if (byte <= kEsc) Control(byte, extra);
    }
    if (extra.empty()) continue;
    Append(out, data + from, i + 1 - from);
    Append(out, extra.data(), extra.size());
    from = i + 1;
  }
  Append(out, data + from, size - from);
}

bool LineEncoder::Control(uint8_t byte, std::string_view& extra) {
  switch (byte) {
    case kEsc: state_ = kEscape; return true;
    case kCr: column_ = 1; return true;
    case kBs:
      if (column_ > 1) --column_;
      return true;
    case kFf:
      // The sysop's screen clears for FF; other terminals take it for a line feed.
      extra = kClearAndHome;
      column_ = 1;
      return true;
    case kLf:
    case kBel: return true;
    default: return false;  // a control code the PC shows as a glyph
  }
}

std::string_view LineEncoder::SequenceByte(uint8_t byte) {
  if (state_ == kEscape) {
    state_ = byte == '[' ? kSequence : kText;
    parameter_ = 0;
    digits_[0] = digits_[1] = false;
    values_[0] = values_[1] = 0;
    return {};
  }
  if (byte >= '0' && byte <= '9') {
    if (parameter_ < 2) {
      digits_[parameter_] = true;
      if (values_[parameter_] < 10000)
        values_[parameter_] = static_cast<uint16_t>(values_[parameter_] * 10 + (byte - '0'));
    }
    return {};
  }
  if (byte == ';') {
    if (parameter_ < 2) ++parameter_;
    return {};
  }
  if (byte < 0x40) return {};  // private marks and intermediates
  state_ = kText;
  // As the sysop's screen reads them: a missing parameter is 1 (2 for J), 0 is 1 for a move.
  const int first = digits_[0] ? values_[0] : byte == 'J' ? 2 : 1;
  const int second = digits_[1] && values_[1] > 0 ? values_[1] : 1;
  const int moveBy = first > 0 ? first : 1;
  switch (byte) {
    case 'H':
    case 'f':
      // A column past the screen's leaves the sysop's cursor where it was.
      if (second <= kColumns) column_ = static_cast<uint8_t>(second);
      break;
    case 'C':
      if (column_ + moveBy <= kColumns) column_ = static_cast<uint8_t>(column_ + moveBy);
      break;
    case 'D': column_ = static_cast<uint8_t>(column_ > moveBy ? column_ - moveBy : 1); break;
    case 's': savedColumn_ = column_; break;
    case 'u': column_ = savedColumn_; break;
    case 'J':
      // The sysop's screen clears all and homes the cursor for a J of 2 or none; a terminal other
      // than a BBS terminal erases only below for none, and homes for neither.
      if (first == 2) {
        column_ = 1;
        return digits_[0] ? kHome : kClearAndHome;
      }
      break;
    default: break;
  }
  return {};
}

size_t Utf8Decoder::Decode(uint8_t* data, size_t size) {
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (missing_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        codePoint_ = codePoint_ << 6 | (byte & 0x3F);
        if (--missing_ > 0) continue;
        // Overlong forms, surrogates and code points past Unicode's are not characters.
        static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint_ < kLeast[length_] || (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF) || codePoint_ > 0x10FFFF)
          continue;
        int cp437 = UnicodeToCp437(codePoint_);
        data[kept++] = cp437 < 0 ? '?' : static_cast<uint8_t>(cp437);
        continue;
      }
      missing_ = 0;  // cut short: dropped, and this byte read afresh
    }
    if (byte < 0x80) {
      data[kept++] = byte;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      missing_ = static_cast<uint8_t>(length_ - 1);
      codePoint_ = byte & (0x7F >> length_);
    }
    // A continuation byte with no start, and bytes that start nothing valid, are dropped.
  }
  return kept;
}

bool KeyNormaliser::Within(uint64_t since, uint64_t now) const { return MicrosBetween(since, now) <= holdMicros_; }

size_t KeyNormaliser::GiveHeld(uint8_t* data) {
  const size_t count = heldCount_;
  std::memcpy(data, held_, count);
  heldCount_ = 0;
  afterCr_ = afterEsc_ = false;  // the byte before what comes next is the O
  return count;
}

size_t KeyNormaliser::Normalise(uint8_t* data, size_t size, uint64_t now) {
  if (size == 0) return TakeHeld(data, now);
  // Bytes held back whose time is over go first, as they are; bytes still held go before the new
  // ones, which may complete them. What the last read ended with counts only while its rest may
  // still be on the way.
  std::memmove(data + heldCount_, data, size);
  size_t given = 0;
  if (heldCount_ > 0 && !Within(heldSince_, now)) {
    given = GiveHeld(data);
  } else {
    std::memcpy(data, held_, heldCount_);
    size += heldCount_;
    heldCount_ = 0;
    if (!Within(lastAt_, now)) afterCr_ = afterEsc_ = false;
  }
  uint8_t* const bytes = data + given;
  size_t kept = 0;
  bool afterCr = afterCr_;    // the byte before was a CR
  bool afterEsc = afterEsc_;  // ... an ESC
  uint64_t escAt = lastAt_;   // when that ESC came
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = bytes[i];
    if (afterEsc && byte == 'O') {
      if (i + 1 == size) {
        // Its letter may still be on the way: held back, with its ESC when that came in this read.
        if (i > 0) {
          --kept;
          held_[heldCount_++] = kEsc;
          escAt = now;
        }
        held_[heldCount_++] = 'O';
        heldSince_ = escAt;
        break;
      }
      const uint8_t key = bytes[i + 1];
      if ((key >= 'A' && key <= 'D') || key == 'H' || key == 'F') {
        bytes[kept++] = '[';
        bytes[kept++] = key == 'F' ? 'K' : key;
        ++i;
        afterCr = afterEsc = false;
        continue;
      }
    }
    const bool lineEnd = afterCr && (byte == kLf || byte == kNul);
    afterCr = byte == kCr;
    afterEsc = byte == kEsc;
    escAt = now;
    if (lineEnd) continue;  // the LF or NUL of a CR LF or CR NUL: the CR was the Enter
    bytes[kept++] = byte == kLf && loneLfIsCr_ ? kCr : byte;
  }
  // A lone O held keeps its ESC's state and time; otherwise the last byte's counts.
  afterCr_ = heldCount_ == 0 && afterCr;
  afterEsc_ = heldCount_ == 1 || (heldCount_ == 0 && afterEsc);
  lastAt_ = heldCount_ > 0 ? heldSince_ : now;
  return given + kept;
}

size_t KeyNormaliser::TakeHeld(uint8_t* data, uint64_t now) {
  return heldCount_ > 0 && !Within(heldSince_, now) ? GiveHeld(data) : 0;
}

uint64_t KeyNormaliser::MicrosToHeld(uint64_t now) const {
  if (heldCount_ == 0) return kNothingHeld;
  const uint64_t passed = MicrosBetween(heldSince_, now);
  return passed > holdMicros_ ? 0 : holdMicros_ + 1 - passed;
}

int TakeCursorReport(std::string& bytes) {
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t i = at + 2;
    auto number = [&](int& value) {
      size_t from = i;
      value = 0;
      while (i < bytes.size() && i - from < 5 && std::isdigit(static_cast<unsigned char>(bytes[i])))
        value = value * 10 + (bytes[i++] - '0');
      return i > from;
    };
    int row = 0, column = 0;
    if (!number(row) || i >= bytes.size() || bytes[i++] != ';') continue;
    if (!number(column) || i >= bytes.size() || bytes[i++] != 'R') continue;
    bytes.erase(at, i - at);
    return column;
  }
  return 0;
}

bool IsBbsTerminal(std::string_view terminalType) {
  std::string name;
  for (char c : terminalType) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view bbs : {"ansi", "ansi-bbs", "pcansi", "syncterm", "netrunner", "magiterm"})
    if (name == bbs) return true;
  return false;
}

bool ParseLineEncoding(std::string_view text, LineEncoding& encoding) {
  std::string name;
  for (char c : text) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "cp437") {
    encoding = LineEncoding::kCp437;
  } else if (name == "utf8" || name == "utf-8") {
    encoding = LineEncoding::kUtf8;
  } else if (name == "auto") {
    encoding = LineEncoding::kAuto;
  } else {
    return false;
  }
  return true;
}

}  // namespace qv::host
