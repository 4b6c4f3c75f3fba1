// What a caller's terminal of today makes of the door's bytes, and the door of its keys: the
// line encoding (code page 437 bytes as they are, or their glyphs in UTF-8), and the key forms
// of today's clients made the ones the door reads. Pure transformations, with their state kept
// between calls so that a sequence may arrive split over several reads or writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine/line.h"

namespace qv::host {

enum class LineEncoding : uint8_t {
  kCp437,  // the door's bytes as they are: a BBS terminal
  kUtf8,   // code page 437 glyphs as UTF-8: an everyday terminal
  kAuto,   // the caller's terminal is asked at connect
};

// The door's bytes as the caller's terminal gets them. On every encoding a clear of the whole
// screen (as the sysop's screen reads ESC [ 2 J, ESC [ J and FF) is followed by ESC [ H, since only
// a BBS terminal homes its cursor on a clear, and ESC [ J and FF also get ESC [ 2 J (to other
// terminals ESC [ J erases only below the cursor and FF is a line feed). On a UTF-8 line each byte
// becomes the UTF-8 of the glyph the sysop's screen draws for it, except the controls a terminal
// acts on (ESC, CR, LF, BS, BEL, TAB, FF) and the bytes of escape sequences, which pass as they
// are; and a glyph in the last column is followed by CR LF, where the sysop's cursor goes (the
// encoder follows the sysop's cursor column for that). On a code page 437 line the bytes pass as
// they are: its terminal wraps at once, as the sysop's screen does.
class LineEncoder {
 public:
  static constexpr int kColumns = 80;

  // encoding is kCp437 or kUtf8.
  explicit LineEncoder(LineEncoding encoding) : utf8_(encoding == LineEncoding::kUtf8) {}

  // Appends to out what the caller gets for size door bytes.
  void Encode(const uint8_t* data, size_t size, ByteQueue& out);

 private:
  // A code page 437 line's bytes.
  void EncodeBytes(const uint8_t* data, size_t size, ByteQueue& out);
  // A control code outside sequences: false when the PC shows it as a glyph. extra is what
  // follows it on the line.
  bool Control(uint8_t byte, std::string_view& extra);
  // A byte of a sequence begun with ESC; answers what follows it on the line.
  std::string_view SequenceByte(uint8_t byte);

  enum State : uint8_t { kText, kEscape, kSequence };
  bool utf8_;
  State state_ = kText;
  uint8_t parameter_ = 0;            // which parameter of ESC [ the digits are of
  bool digits_[2] = {false, false};  // the first two parameters have digits
  uint16_t values_[2] = {0, 0};      // and their values, kept from growing past 9999
  uint8_t column_ = 1;               // the sysop's cursor column
  uint8_t savedColumn_ = 1;          // as ESC [ s saved it
};

// A UTF-8 terminal's bytes for the door: each character becomes its code page 437 byte ('?'
// when code page 437 has no glyph for it), ASCII passes; a sequence that is not valid UTF-8 is
// dropped, and the byte that showed it invalid is read afresh. A character cut between two reads
// is completed by the next.
class Utf8Decoder {
 public:
  // Decodes size bytes in place; answers how many bytes the door gets (never more than size).
  size_t Decode(uint8_t* data, size_t size);

 private:
  uint32_t codePoint_ = 0;
  uint8_t missing_ = 0;  // continuation bytes still to come
  uint8_t length_ = 0;   // of the character begun
};

// Enter and the cursor keys as today's clients send them, made the forms the door reads: CR LF
// and CR NUL are one CR (the LF or NUL may come in a later read, within the hold); on a UTF-8 line
// a lone LF (a raw client's Enter) is CR; the application-mode cursor keys ESC O A, B, C, D, H, F
// are ESC [ A, B, C, D, H, K. An ESC O at the end of what has arrived is held back while its
// letter may still be on the way, as the door's Esc guard waits after a lone ESC: for the hold
// from the ESC's arrival, after which it is given as it is. Times are microseconds since midnight
// of the software PC's clock, which may pass midnight.
class KeyNormaliser {
 public:
  // The most bytes held back: ESC O.
  static constexpr size_t kMostHeld = 2;
  static constexpr uint64_t kNothingHeld = UINT64_MAX;

  KeyNormaliser(bool loneLfIsCr, uint64_t holdMicros) : loneLfIsCr_(loneLfIsCr), holdMicros_(holdMicros) {}

  // Rewrites the size bytes read at now in place, behind the bytes held back from before (so
  // data has room for size + kMostHeld); answers how many there are.
  size_t Normalise(uint8_t* data, size_t size, uint64_t now);
  // The bytes held back once their hold is over at now, as they are, into data (room for
  // kMostHeld); answers how many.
  size_t TakeHeld(uint8_t* data, uint64_t now);
  // Microseconds from now until the bytes held back are given; kNothingHeld when none are.
  uint64_t MicrosToHeld(uint64_t now) const;

 private:
  bool Within(uint64_t since, uint64_t now) const;
  // The bytes held back into data, as they are.
  size_t GiveHeld(uint8_t* data);

  bool loneLfIsCr_;
  uint64_t holdMicros_;
  // What the last bytes read ended with, and when they came.
  bool afterCr_ = false;
  bool afterEsc_ = false;
  uint64_t lastAt_ = 0;
  uint8_t held_[kMostHeld] = {0, 0};
  uint8_t heldCount_ = 0;
  uint64_t heldSince_ = 0;  // when the held sequence's ESC arrived
};

// The probe of a caller's terminal: at column 1 a character of two bytes in UTF-8, then the
// question where the cursor is. A UTF-8 terminal answers column 2, an 8-bit one column 3.
inline constexpr std::string_view kEncodingProbe = "\r\xC3\xA9\x1b[6n";
// Erases what the probe wrote (two cells at the most) and leaves the cursor at column 1.
inline constexpr std::string_view kEncodingProbeErase = "\r  \r";

// Takes the first cursor-position report (ESC [ row ; column R) out of bytes and answers its
// column; 0 when bytes hold no complete one.
int TakeCursorReport(std::string& bytes);

// A telnet terminal type that names a BBS terminal, which shows code page 437 as it is.
bool IsBbsTerminal(std::string_view terminalType);

// "cp437", "utf8" or "auto" (any case; "utf-8" too); false for anything else.
bool ParseLineEncoding(std::string_view text, LineEncoding& encoding);

}  // namespace qv::host
