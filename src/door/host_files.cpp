/*
 * Moves fixed-size binary records between the host's files and the door session. The field
 * accessors work on a record's raw bytes by offset and check every access against the record's
 * end. The readers open a file in several attempts, read one record, close the file and then copy
 * what the session needs into doorSession. The drop file has to be read before the host
 * configuration, because the latter's failure report depends on the dropFileRead and localMode
 * flags set by the former. The open mode is shared state: fileShareMode applies to every open made
 * here.
 */
#include "door/host_files.h"

#include <algorithm>

#include "door/session.h"
#include "door/session_events.h"
#include "platform/platform.h"
#include "support/exit_chain.h"
#include "support/files.h"
#include "support/format.h"

namespace qv {
namespace {

// Lowest byte first: the bytes 34 12 with width 2 give 0x1234. Bytes past the record's end count
// as zero, so a field cut off after its first byte gives 0x34.
uint32_t LittleEndian(std::span<const uint8_t> record, std::size_t offset, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < width && offset + i < record.size(); ++i)
    value |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
  return value;
}

// The counterpart of LittleEndian; bytes that would fall past the record's end are dropped.
void SetLittleEndian(std::span<uint8_t> record, std::size_t offset, std::size_t width, uint32_t value) {
  for (std::size_t i = 0; i < width && offset + i < record.size(); ++i)
    record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// A text is a length byte followed by its characters. The length comes from the file, so it is
// limited to what the record still holds: at offset 4 of a 10-byte record, a length byte of 200
// yields 5 characters.
ShortText RecordText(std::span<const uint8_t> record, std::size_t offset) {
  if (offset >= record.size()) return {};
  std::size_t length = std::min<std::size_t>(record[offset], record.size() - offset - 1);
  return ShortText(reinterpret_cast<const char*>(record.data() + offset + 1), length);
}

uint8_t RecordU8(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<uint8_t>(LittleEndian(record, offset, 1));
}
uint16_t RecordU16(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<uint16_t>(LittleEndian(record, offset, 2));
}
// The 16 bits are narrowed as they stand, so 0xFFFF reads as -1.
int16_t RecordS16(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<int16_t>(LittleEndian(record, offset, 2));
}
int32_t RecordS32(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<int32_t>(LittleEndian(record, offset, 4));
}

// Only the record's end limits the text here, not the width of the field: a caller must cut the
// text to its field or it runs into the next one. Bytes behind a shorter text keep their old
// contents, which RecordText does not read.
void SetRecordText(std::span<uint8_t> record, std::size_t offset, std::string_view text) {
  if (offset >= record.size()) return;
  std::size_t length = std::min({text.size(), kShortTextMax, record.size() - offset - 1});
  record[offset] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, record.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}
void SetRecordU8(std::span<uint8_t> record, std::size_t offset, uint8_t value) {
  SetLittleEndian(record, offset, 1, value);
}
void SetRecordU16(std::span<uint8_t> record, std::size_t offset, uint16_t value) {
  SetLittleEndian(record, offset, 2, value);
}
void SetRecordS16(std::span<uint8_t> record, std::size_t offset, int16_t value) {
  SetLittleEndian(record, offset, 2, static_cast<uint16_t>(value));
}
void SetRecordS32(std::span<uint8_t> record, std::size_t offset, int32_t value) {
  SetLittleEndian(record, offset, 4, static_cast<uint32_t>(value));
}

ShortText HostConfigRecord::computerTypeName(uint16_t index) const {
  if (index >= kComputerTypeNameCount) return {};
  return RecordText(bytes, kComputerTypeNamesOffset + kComputerTypeNameSize * index);
}

namespace {
constexpr uint16_t kColourSequenceOffsets[6] = {
    FieldOffset(kHostConfigFields, "colourSequence1"), FieldOffset(kHostConfigFields, "colourSequence2"),
    FieldOffset(kHostConfigFields, "colourSequence3"), FieldOffset(kHostConfigFields, "colourSequence4"),
    FieldOffset(kHostConfigFields, "colourSequence5"), FieldOffset(kHostConfigFields, "colourSequence6")};
}  // namespace

// k counts from 1 to 6; any other value gives an empty text.
ShortText HostConfigRecord::colourSequence(int k) const {
  if (k < 1 || k > 6) return {};
  return RecordText(bytes, kColourSequenceOffsets[k - 1]);
}

void HostConfigRecord::setColourSequence(int k, std::string_view sequence) {
  if (k < 1 || k > 6) return;
  // Cut to 10 characters, 11 bytes with the length byte, before SetRecordText, which does not know
  // the field's width.
  SetRecordText(bytes, kColourSequenceOffsets[k - 1], sequence.substr(0, 10));
}

}  // namespace qv

namespace qv {
namespace {

constexpr int kHostFileAttempts = 21;
constexpr int kBbsDatAttempts = 101;
constexpr uint8_t kLastConference = 200;

// Opens name with fileShareMode for records of recordSize bytes, up to attempts times in a row.
uint16_t OpenWithAttempts(RecordFile& file, std::string_view name, uint16_t recordSize, int attempts) {
  uint16_t result = 0;
  // Every error is retried, a missing file included, and there is no pause between attempts. The
  // result is that of the last attempt.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    result = OpenRecordFile(file, name, recordSize);
    if (result == 0) break;
  }
  return result;
}

// Reads the first record of a node's host file, opened as OpenHostFile does: 0, or why not (a
// DOS error, or 100 for a file shorter than one record: the host writes the whole record or
// nothing). With readOnly a file that may not be written is read all the same, and readOnly
// stays true; otherwise it becomes false. A record whose read fails is left zero.
uint16_t ReadFirstRecord(std::string_view name, std::span<uint8_t> record, bool& readOnly) {
  // readOnly carries the permission in and the outcome out, so the permission is saved before it
  // is overwritten.
  const bool mayReadOnly = readOnly;
  readOnly = false;
  // Checked first so that a missing file is reported at once instead of after 21 failed opens.
  if (!FileExists(name)) {
    uint8_t attributes = 0;
    const uint16_t why = platform::dos().GetAttributes(name, attributes);
    return why != 0 ? why : static_cast<uint16_t>(kDosAccessDenied);  // a directory
  }
  RecordFile file;
  if (!OpenHostFile(file, name, static_cast<uint16_t>(record.size()))) {
    // Only a denied access leads to the read-only attempt; OpenHostFile has left the error code in
    // lastOpenResult.
    if (!mayReadOnly || doorSession.lastOpenResult != kDosAccessDenied) return doorSession.lastOpenResult;
    const uint8_t shareMode = fileShareMode;
    // The low three bits hold the access mode and the upper ones the sharing: 0x42 becomes 0x40.
    // The old mode is put back straight after the open, since later opens use the same variable.
    fileShareMode &= 0xF8;  // the same sharing, for reading only
    const uint16_t result = OpenWithAttempts(file, name, static_cast<uint16_t>(record.size()), kHostFileAttempts);
    fileShareMode = shareMode;
    if (result != 0) return result;
    readOnly = true;
  }
  const uint16_t result = ReadRecord(file, record.data());
  CloseRecordFile(file);
  if (result != 0) std::fill(record.begin(), record.end(), uint8_t{0});  // nothing of a short file is taken
  return result;
}

// Why a host file was not read, for the sysop.
ShortText NotReadText(std::string_view name, uint16_t result, std::size_t recordSize) {
  if (result == kDosFileNotFound) return ShortText(name) + " not found";
  if (result == kIoReadPastEnd)
    return ShortText(name) + " is shorter than one record (" + IntToText(static_cast<int32_t>(recordSize)) + " bytes)";
  return ShortText(name) + " cannot be read: " + ErrorCodeText(result);
}

// Reads a record that a macro needs: a file shorter than it is run-time error 100.
void ReadOrFail(RecordFile& file, void* record, std::string_view name) {
  const uint16_t result = ReadRecord(file, record);
  if (result != 0) {
    // Closed before the error is raised, so that the file is not left open.
    CloseRecordFile(file);
    RunError(static_cast<uint8_t>(result), name);
  }
  CloseRecordFile(file);
}

}  // namespace

ShortText DropFileName() { return doorSession.homeDirectory + kDropFileStem + IntToText(doorSession.nodeNumber); }

ShortText HostConfigName() { return doorSession.homeDirectory + kHostConfigStem + IntToText(doorSession.nodeNumber); }

// A node number from the platform takes precedence; zero there means none was given, and the drop
// file's number is used.
uint16_t HostNode() {
  const uint16_t node = CurrentPlatform().hostNode;
  return node != 0 ? node : doorSession.dropFile.hostNode();
}

// On true the file is open and the caller must close it. lastOpenResult is set either way.
bool OpenHostFile(RecordFile& file, std::string_view name, uint16_t recordSize) {
  SetShareMode(true, false);
  const uint16_t result = OpenWithAttempts(file, name, recordSize, kHostFileAttempts);
  doorSession.lastOpenResult = static_cast<uint8_t>(result);
  return result == 0;
}

void ReadDropFile() {
  DoorSession& s = doorSession;
  const ShortText name = DropFileName();
  bool readOnly = true;
  // Read in place, as the host configuration is: the session's record is the one used.
  if (const uint16_t result = ReadFirstRecord(name, s.dropFile.bytes, readOnly); result != 0) {
    ReportEvent(NotReadText(name, result, DropFileRecord::kSize) + "; the door goes on without a drop file", name);
    return;
  }
  s.ansi = s.dropFile.ansiFlag() != 0;
  s.localMode = s.dropFile.localFlag() != 0;
  s.minutesAllowed = s.dropFile.timeLeft();
  s.checkTimeLimit = true;
  const DosTime now = platform::dos().GetTime();
  s.startHour = now.hour;
  s.startMinute = now.minute;
  s.dropFileRead = true;
  if (readOnly)
    ReportEvent(name + " cannot be opened for writing: " + ErrorCodeText(kDosAccessDenied) +
                    "; the caller's time cannot be written back",
                name);
}

void ReadHostConfig() {
  DoorSession& s = doorSession;
  const ShortText name = HostConfigName();
  // No read-only fallback here: a configuration that cannot be opened with OpenHostFile's mode
  // counts as not read.
  bool readOnly = false;
  // Read in place: the record is 15 KiB, which a copy on the stack would leave resident.
  const uint16_t result = ReadFirstRecord(name, s.hostConfig.bytes, readOnly);
  if (result == 0) {
    s.hostConfigRead = true;
    return;
  }
  // Without a drop file, or in a local session, the failure passes without a report.
  if (s.dropFileRead && !s.localMode) {
    ReportEvent(
        NotReadText(name, result, HostConfigRecord::kSize) + "; a remote session needs it, so the session is local",
        name);
  }
}

// Conferences 0 and 1 both use the first record; from 2 on, n - 1 is the record index, so 5 seeks
// to 4. A number above 200 changes nothing.
void LoadConference(uint8_t n) {
  if (n > kLastConference) return;
  RecordFile file;
  const ShortText name = doorSession.homeDirectory + "CONFER.CFG";
  if (!OpenHostFile(file, name, ConferenceRecord::kSize)) {
    // The session's conference record stays the previous one here; only the directory shows that
    // nothing was loaded.
    doorSession.messageBaseDirectory = "NODIR";
    return;
  }
  if (n > 1) {
    const uint16_t result = SeekRecord(file, n - 1u);
    if (result != 0) {
      CloseRecordFile(file);
      RunError(static_cast<uint8_t>(result), name);
    }
  }
  ConferenceRecord record;
  ReadOrFail(file, record.bytes.data(), name);
  doorSession.conference = record;
  const ShortText directory = record.directory();
  // NODIR stands unless the record has both a directory and a message base. MSGBASE is appended
  // without a separator, so the directory must bring its own trailing one.
  doorSession.messageBaseDirectory = "NODIR";
  if (!directory.empty() && record.hasMessageBase() != 0) {
    doorSession.messageBaseDirectory = directory + "MSGBASE\\";
    CutShort(doorSession.messageBaseDirectory);
  }
}

// False means only that the file did not open; a short file is a run-time error in ReadOrFail. The
// open uses the share mode in force at the time and leaves lastOpenResult alone.
bool ReadBbsStats(BbsStatsRecord& stats) {
  RecordFile file;
  const ShortText name = doorSession.homeDirectory + "BBS.DAT";
  if (OpenWithAttempts(file, name, BbsStatsRecord::kSize, kBbsDatAttempts) != 0) return false;
  ReadOrFail(file, stats.bytes.data(), name);
  return true;
}

// False means the open failed, with the reason in lastOpenResult; a failed write or close is a
// run-time error instead.
bool WriteBackHostFile(std::string_view name, std::span<const uint8_t> record) {
  SetShareMode(false, false);
  RecordFile file;
  const uint16_t opened = OpenWithAttempts(file, name, static_cast<uint16_t>(record.size()), kHostFileAttempts);
  doorSession.lastOpenResult = static_cast<uint8_t>(opened);
  if (opened != 0) return false;
  uint16_t result = WriteRecord(file, record.data());
  const uint16_t closed = CloseRecordFile(file);
  // The file is closed even after a failed write, and the first error wins: a close error counts
  // only when the write succeeded.
  if (result == 0) result = closed;
  if (result != 0) RunError(static_cast<uint8_t>(result), name);
  return true;
}

}  // namespace qv
