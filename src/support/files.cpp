/*
 * Buffers text streams and moves fixed-size records over DOS handles. A text stream is first
 * assigned, which stores its open handler; a reset, rewrite or append then puts the wanted mode in
 * the file and calls that handler, which opens the DOS file and installs the fill, drain and close
 * handlers. Reads peek into the buffer and refill it when it runs out, while a write ends by
 * draining what it collected. Record files bypass the buffer and go straight to DOS. Shared text
 * opens and record opens both take their sharing from fileShareMode at the moment they open.
 */
#include "support/files.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace qv {

uint8_t fileShareMode = 2;

namespace {
constexpr uint8_t kCtrlZ = kTextEndChar;
constexpr uint8_t kCr = kTextLineEndChar;
constexpr uint8_t kLf = 10;
constexpr uint16_t kDosSeekError = 25;

uint16_t LowByte(uint16_t code) { return code & 0xFF; }

uint16_t NoFlush(SharedTextFile&) { return 0; }

// The open of a text stream, with the sharing bits shareBits (bits 3 to 7 of an open mode).
uint16_t OpenText(SharedTextFile& file, uint8_t shareBits) {
  Dos& dos = platform::dos();
  // The low two bits of mode are 1, 2 or 3 for input, output and append, so taking 1 off gives DOS
  // access 0 (read), 1 (write) or 2 (both). With share mode 0x42 an input open becomes (0x40 | 1)
  // - 1 = 0x40.
  file.dosOpenMode = static_cast<uint16_t>(((shareBits & 0xF8) | (file.mode & 3)) - 1);
  const uint8_t openMode = static_cast<uint8_t>(file.dosOpenMode);
  uint16_t result = kDosOk;
  // Creating cannot take a sharing mode: create (which empties the file), close, open again.
  auto createAndReopen = [&] {
    DosHandle created;
    uint16_t r = dos.Create(file.name, 0, created);
    if (r == kDosOk) r = dos.Close(created);
    if (r == kDosOk) r = dos.Open(file.name, openMode, file.handle);
    return r;
  };
  switch (file.mode) {
    case kTextInput: result = dos.Open(file.name, openMode, file.handle); break;
    case kTextOutput: result = createAndReopen(); break;
    case kTextInOut: {
      result = dos.Open(file.name, openMode, file.handle);
      if (result != kDosOk) result = createAndReopen();
      uint32_t end;
      // Appending starts at the end of the file; when the seek fails the handle is closed here,
      // because the stream is then marked closed and CloseText would refuse it.
      if (result == kDosOk && (result = dos.Seek(file.handle, 2, 0, end)) != kDosOk) dos.Close(file.handle);
      file.bufferPos = file.bufferEnd = 0;
      break;
    }
    default: result = kIoFileNotAssigned;
  }
  if (result != kDosOk) {
    file.mode = kTextClosed;
    return LowByte(result);
  }
  if (file.mode == kTextInput) {
    file.transferHandler = SharedTextFill;
    file.flushHandler = NoFlush;
  } else {
    // An append becomes plain output from here on, since IsOpen, WriteText and CloseText know only
    // kTextOutput.
    file.mode = kTextOutput;
    file.transferHandler = SharedTextDrain;
    // Draining on flush makes each WriteText hand its characters to DOS before it returns, rather
    // than keeping them until the buffer fills.
    file.flushHandler = SharedTextDrain;
  }
  file.closeHandler = SharedTextClose;
  return 0;
}

uint16_t PlainTextOpen(SharedTextFile& file) { return OpenText(file, 0); }

void Prepare(SharedTextFile& file, std::string_view name, TextHandler open) {
  file.handle = 0xFFFF;
  file.mode = kTextClosed;
  file.bufferSize = kTextBufferSize;
  file.bufferPos = file.bufferEnd = 0;
  file.bufferPtr = file.buffer;
  file.openHandler = open;
  // These stay null until a successful open sets them, so they may be called only after a check of
  // the mode.
  file.transferHandler = file.flushHandler = file.closeHandler = nullptr;
  // The name ends at 79 characters, or at a zero byte in it.
  std::size_t length = std::min({name.size(), kTextNameMax, name.find('\0')});
  if (length > 0) std::memcpy(file.name, name.data(), length);
  file.name[length] = '\0';
}

bool IsOpen(const SharedTextFile& file) { return file.mode == kTextInput || file.mode == kTextOutput; }

uint16_t Open(SharedTextFile& file, uint16_t mode) {
  if (file.openHandler == nullptr) return kIoFileNotAssigned;
  if (IsOpen(file)) CloseText(file);
  // The mode carries the request to the open handler, which replaces it with the final state, or
  // with kTextClosed on failure.
  file.mode = mode;
  file.bufferPos = file.bufferEnd = 0;
  return file.openHandler(file);
}

}  // namespace

uint16_t PeekTextRefill(SharedTextFile& file, uint8_t& ch) {
  if (file.mode != kTextInput) return kIoNotOpenForInput;
  if (file.bufferPos >= file.bufferEnd) {
    if (uint16_t result = file.transferHandler(file)) return result;
  }
  // A refill that delivers no bytes leaves both positions at 0, which is the physical end and
  // reads as Ctrl-Z. The position does not move, so a further peek asks DOS again.
  ch = file.bufferPos < file.bufferEnd ? file.bufferPtr[file.bufferPos] : kCtrlZ;
  return 0;
}

void SetShareMode(bool othersMayRead, bool othersMayWrite) {
  if (othersMayRead) {
    // The low bits hold access 2, read and write, for record files; text opens mask them off and
    // derive their own access from the mode.
    fileShareMode = othersMayWrite ? 0x42 : 0x22;
  } else {
    fileShareMode = othersMayWrite ? 0x32 : 0x12;
  }
}

bool FileExists(std::string_view name) {
  uint8_t attributes = 0;
  if (platform::dos().GetAttributes(name.substr(0, kTextNameMax), attributes) != kDosOk) return false;
  return (attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

void AssignSharedText(SharedTextFile& file, std::string_view name, bool othersMayRead, bool othersMayWrite) {
  SetShareMode(othersMayRead, othersMayWrite);
  Prepare(file, name, SharedTextOpen);
}

void AssignText(SharedTextFile& file, std::string_view name) { Prepare(file, name, PlainTextOpen); }

// Reads fileShareMode at open time, so a SetShareMode between assigning and opening changes the
// sharing this file gets.
uint16_t SharedTextOpen(SharedTextFile& file) { return OpenText(file, fileShareMode); }

uint16_t SharedTextFill(SharedTextFile& file) {
  uint16_t done = 0;
  uint16_t result = platform::dos().Read(file.handle, file.bufferPtr, file.bufferSize, done);
  if (result != kDosOk) return LowByte(result);
  file.bufferEnd = done;
  file.bufferPos = 0;
  return 0;
}

uint16_t SharedTextDrain(SharedTextFile& file) {
  if (file.bufferPos == 0) return 0;  // a DOS write of nothing would cut the file
  uint16_t done = 0;
  uint16_t result = platform::dos().Write(file.handle, file.bufferPtr, file.bufferPos, done);
  // On an error bufferPos is kept, so the characters still wait for the next drain.
  if (result != kDosOk) return LowByte(result);
  // A disk that takes only part (it is full) loses the rest: nothing is written twice.
  file.bufferPos = 0;
  return 0;
}

uint16_t SharedTextClose(SharedTextFile& file) {
  uint16_t result = platform::dos().Close(file.handle);
  if (result != kDosOk) return LowByte(result);
  // Reached only when DOS has closed the handle; after an error the stream still counts as open
  // and can be closed again.
  file.mode = kTextClosed;
  return 0;
}

uint16_t ResetText(SharedTextFile& file) { return Open(file, kTextInput); }
uint16_t RewriteText(SharedTextFile& file) { return Open(file, kTextOutput); }
uint16_t AppendText(SharedTextFile& file) { return Open(file, kTextInOut); }

uint16_t CloseText(SharedTextFile& file) {
  if (!IsOpen(file)) return kIoFileNotOpen;
  // The handle is closed even when draining fails, and the drain error is then the one reported,
  // as it came first.
  uint16_t drained = file.mode == kTextOutput && file.bufferPos > 0 ? file.transferHandler(file) : 0;
  uint16_t closed = file.closeHandler(file);
  return drained ? drained : closed;
}

uint16_t ReadTextLine(SharedTextFile& file, ShortText& line) {
  line.clear();
  uint8_t ch;
  while (line.size() < kShortTextMax) {
    if (uint16_t result = PeekText(file, ch)) return result;
    // The end character is left in the buffer, so a second call without SkipTextLine gives an
    // empty line.
    if (ch == kCr || ch == kCtrlZ) break;
    line.push_back(static_cast<char>(ch));
    ++file.bufferPos;
  }
  return 0;
}

uint16_t SkipTextLine(SharedTextFile& file) {
  uint8_t ch;
  for (;;) {
    if (uint16_t result = PeekText(file, ch)) return result;
    if (ch == kCtrlZ) return 0;
    ++file.bufferPos;
    if (ch != kCr) continue;
    // Looking for the LF through PeekText lets the pair straddle two fills: with CR as the last of
    // 128 bytes, the LF is found at the start of the next fill.
    if (uint16_t result = PeekText(file, ch)) return result;
    if (ch == kLf) ++file.bufferPos;
    return 0;
  }
}

// Whatever ReadTextLine leaves of a long line is dropped: of 300 characters, 255 are returned and
// 45 skipped.
uint16_t ReadTextLineAndSkip(SharedTextFile& file, ShortText& line) {
  if (uint16_t result = ReadTextLine(file, line)) return result;
  return SkipTextLine(file);
}

uint16_t WriteText(SharedTextFile& file, std::string_view text) {
  if (file.mode != kTextOutput) return kIoNotOpenForOutput;
  for (char c : text) {
    // A full buffer is drained only when another character needs room. A text of 300 characters
    // written to an empty buffer goes out as 128, 128 and, by the final flush, 44.
    if (file.bufferPos >= file.bufferSize) {
      if (uint16_t result = file.transferHandler(file)) return result;
    }
    file.bufferPtr[file.bufferPos++] = static_cast<uint8_t>(c);
  }
  return file.flushHandler(file);
}

uint16_t OpenRecordFile(RecordFile& file, std::string_view name, uint16_t recordSize) {
  if (file.open) CloseRecordFile(file);
  uint16_t result = platform::dos().Open(name, fileShareMode, file.handle);
  if (result != kDosOk) return LowByte(result);
  file.recordSize = recordSize;
  file.open = true;
  return 0;
}

uint16_t SeekRecord(RecordFile& file, uint32_t n) {
  if (!file.open) return kIoFileNotOpen;
  // The product is taken in 64 bits so that it cannot wrap before the check; Seek takes a signed
  // 32-bit offset. With records of 1024 bytes, record 2097152 would start at 2147483648, one past
  // the limit, and gives 25.
  uint64_t offset = static_cast<uint64_t>(n) * file.recordSize;
  if (offset > INT32_MAX) return kDosSeekError;
  uint32_t position;
  return LowByte(platform::dos().Seek(file.handle, 0, static_cast<int32_t>(offset), position));
}

uint16_t ReadRecord(RecordFile& file, void* record) {
  if (!file.open) return kIoFileNotOpen;
  if (file.recordSize == 0) return 0;
  uint16_t done = 0;
  uint16_t result = platform::dos().Read(file.handle, record, file.recordSize, done);
  if (result != kDosOk) return LowByte(result);
  // A short read still leaves the bytes that arrived in record, so its contents count only when
  // the result is 0.
  return done < file.recordSize ? kIoReadPastEnd : 0;
}

uint16_t WriteRecord(RecordFile& file, const void* record) {
  if (!file.open) return kIoFileNotOpen;
  if (file.recordSize == 0) return 0;  // a DOS write of nothing would cut the file
  uint16_t done = 0;
  uint16_t result = platform::dos().Write(file.handle, record, file.recordSize, done);
  if (result != kDosOk) return LowByte(result);
  return done < file.recordSize ? kIoDiskWrite : 0;
}

uint16_t CloseRecordFile(RecordFile& file) {
  if (!file.open) return kIoFileNotOpen;
  uint16_t result = platform::dos().Close(file.handle);
  if (result != kDosOk) return LowByte(result);
  file.open = false;
  return 0;
}

}  // namespace qv
