// DOS-style files for a door that shares them with a host: the process-wide share mode, the
// buffered text stream over a DOS handle (display files, menu files) and files of fixed-size
// records (the host's files). Every operation returns 0 or an I/O error code: a DOS error code
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied, 32 sharing
// violation, ...) or one of the codes below.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "support/short_text.h"

namespace qv {

constexpr uint16_t kIoReadPastEnd = 100;  // a record read past the end of the file
constexpr uint16_t kIoDiskWrite = 101;    // a record the disk took only in part
constexpr uint16_t kIoFileNotAssigned = 102;
constexpr uint16_t kIoFileNotOpen = 103;
constexpr uint16_t kIoNotOpenForInput = 104;
constexpr uint16_t kIoNotOpenForOutput = 105;

// The DOS open-mode byte of every record-file open: access bits 0-2 (2 read and write),
// sharing bits 4-6. Starts as 2 (compatibility mode, read and write).
extern uint8_t fileShareMode;
// 0x42 deny none, 0x22 deny write, 0x32 deny read, 0x12 deny read and write.
void SetShareMode(bool othersMayRead, bool othersMayWrite);

// A plain file (not a directory, not a volume label) of that name (cut to 79 characters) exists.
bool FileExists(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Text streams.

constexpr uint16_t kTextClosed = 0xD7B0;
constexpr uint16_t kTextInput = 0xD7B1;
constexpr uint16_t kTextOutput = 0xD7B2;
constexpr uint16_t kTextInOut = 0xD7B3;  // only the request of an append
constexpr uint16_t kTextBufferSize = 128;
constexpr std::size_t kTextNameMax = 79;

struct SharedTextFile;
using TextHandler = uint16_t (*)(SharedTextFile& file);

struct SharedTextFile {
  uint16_t handle = 0xFFFF;
  uint16_t mode = kTextClosed;
  uint16_t bufferSize = kTextBufferSize;
  uint16_t bufferPos = 0;  // next character (input) or characters waiting (output)
  uint16_t bufferEnd = 0;  // valid characters (input)
  uint8_t* bufferPtr = buffer;
  TextHandler openHandler = nullptr;
  TextHandler transferHandler = nullptr;
  TextHandler flushHandler = nullptr;
  TextHandler closeHandler = nullptr;
  uint16_t dosOpenMode = 0;
  char name[kTextNameMax + 1] = {};
  uint8_t buffer[kTextBufferSize] = {};

  SharedTextFile() = default;
  // bufferPtr points into the record itself.
  SharedTextFile(const SharedTextFile&) = delete;
  SharedTextFile& operator=(const SharedTextFile&) = delete;
};

// Prepares file for name (cut to 79 characters), closed, opening with the sharing that the two
// flags give; sets fileShareMode by SetShareMode, which stays for later opens.
void AssignSharedText(SharedTextFile& file, std::string_view name, bool othersMayRead, bool othersMayWrite);
// Prepares file for name as an ordinary text file: compatibility mode, fileShareMode untouched.
void AssignText(SharedTextFile& file, std::string_view name);

// The four handlers of a shared text file.
uint16_t SharedTextOpen(SharedTextFile& file);
uint16_t SharedTextFill(SharedTextFile& file);
uint16_t SharedTextDrain(SharedTextFile& file);
uint16_t SharedTextClose(SharedTextFile& file);

// The text layer. Opening a stream that is open closes it first.
uint16_t ResetText(SharedTextFile& file);    // open for input
uint16_t RewriteText(SharedTextFile& file);  // create (or empty) and open for output
uint16_t AppendText(SharedTextFile& file);   // open for output at the end (created if missing)
uint16_t CloseText(SharedTextFile& file);    // writes what waits first; closing a closed file is 103

constexpr uint8_t kTextEndChar = 26;      // Ctrl-Z
constexpr uint8_t kTextLineEndChar = 13;  // CR

// The next character without taking it: 26 at the physical end. Inline, with the reads below,
// because a display file reads every character it shows through them: a character in the
// buffer comes straight from it, and only a refill or a file not open for input takes the call.
uint16_t PeekTextRefill(SharedTextFile& file, uint8_t& ch);
inline uint16_t PeekText(SharedTextFile& file, uint8_t& ch) {
  if (file.mode != kTextInput || file.bufferPos >= file.bufferEnd) return PeekTextRefill(file, ch);
  ch = file.bufferPtr[file.bufferPos];
  return 0;
}

// Reading (104 when not open for input). A byte 26 (Ctrl-Z) is the end of the file, as is the
// physical end; reading at the end gives 26. A line ends at CR or at the end of the file.
inline uint16_t ReadTextChar(SharedTextFile& file, uint8_t& ch) {
  if (uint16_t result = PeekText(file, ch)) return result;
  if (ch != kTextEndChar) ++file.bufferPos;  // the end of the file stays where it is
  return 0;
}
// The rest of the line, without its end (at most 255 characters; more stay for the next read).
uint16_t ReadTextLine(SharedTextFile& file, ShortText& line);
// Passes the rest of the line, its CR and one LF right behind it; stops in front of a Ctrl-Z.
uint16_t SkipTextLine(SharedTextFile& file);
// ReadTextLine, then SkipTextLine: one whole line, empty past the end of the file.
uint16_t ReadTextLineAndSkip(SharedTextFile& file, ShortText& line);
inline uint16_t TextEof(SharedTextFile& file, bool& atEnd) {
  uint8_t ch = kTextEndChar;
  uint16_t result = PeekText(file, ch);
  atEnd = ch == kTextEndChar;
  return result;
}
inline uint16_t TextEoln(SharedTextFile& file, bool& atEnd) {
  uint8_t ch = kTextEndChar;
  uint16_t result = PeekText(file, ch);
  atEnd = ch == kTextEndChar || ch == kTextLineEndChar;
  return result;
}

// Writing (105 when not open for output); each call is one write statement.
uint16_t WriteText(SharedTextFile& file, std::string_view text);

// ---------------------------------------------------------------------------------------------
// Files of fixed-size records.

struct RecordFile {
  uint16_t handle = 0xFFFF;
  uint16_t recordSize = 0;
  bool open = false;
};

// Opens the existing file with fileShareMode for records of recordSize bytes, at record 0.
uint16_t OpenRecordFile(RecordFile& file, std::string_view name, uint16_t recordSize);
// Moves to record n, counted from 0.
uint16_t SeekRecord(RecordFile& file, uint32_t n);
// Reads the next record; fewer bytes than a record is 100 (a read past the end).
uint16_t ReadRecord(RecordFile& file, void* record);
uint16_t WriteRecord(RecordFile& file, const void* record);
uint16_t CloseRecordFile(RecordFile& file);

}  // namespace qv
