// The host's record files: the drop file, the host configuration, the conference file and the
// call counters. Records are kept as the exact bytes read, with typed accessors at the host's
// offsets, so bytes no field names go back to the host unchanged.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos.h"
#include "support/short_text.h"

namespace qv {

struct RecordFile;

// Little-endian numbers and length-prefixed texts inside a record. A text whose length byte
// runs past its field takes the following bytes, but never reads past the record.
ShortText RecordText(std::span<const uint8_t> record, std::size_t offset);
uint8_t RecordU8(std::span<const uint8_t> record, std::size_t offset);
uint16_t RecordU16(std::span<const uint8_t> record, std::size_t offset);
int16_t RecordS16(std::span<const uint8_t> record, std::size_t offset);
int32_t RecordS32(std::span<const uint8_t> record, std::size_t offset);
// Writers: the text is cut to the bytes left in the record after its length byte.
void SetRecordText(std::span<uint8_t> record, std::size_t offset, std::string_view text);
void SetRecordU8(std::span<uint8_t> record, std::size_t offset, uint8_t value);
void SetRecordU16(std::span<uint8_t> record, std::size_t offset, uint16_t value);
void SetRecordS16(std::span<uint8_t> record, std::size_t offset, int16_t value);
void SetRecordS32(std::span<uint8_t> record, std::size_t offset, int32_t value);

enum class FieldType : uint8_t { kText, kU8, kU16, kS16, kS32 };

// One named field of a host record. For a text, size is the bytes from the field to the next
// named field (length byte included).
struct RecordField {
  std::string_view name;
  uint16_t offset;
  FieldType type;
  uint16_t size;
};

inline constexpr RecordField kDropFileFields[] = {
    {"userName", 0, FieldType::kText, 31},
    {"location", 31, FieldType::kText, 47},
    {"phoneNumber", 78, FieldType::kText, 16},
    {"lastTime", 94, FieldType::kText, 9},
    {"lastDate", 103, FieldType::kText, 9},
    {"firstDate", 112, FieldType::kText, 9},
    {"birthDate", 121, FieldType::kText, 9},
    {"messagesPosted", 1139, FieldType::kU16, 2},
    {"messagesReceived", 1141, FieldType::kU16, 2},
    {"securityLevel", 1143, FieldType::kU16, 2},
    {"lastConference", 1145, FieldType::kU16, 2},
    {"calls", 1147, FieldType::kU16, 2},
    {"uploads", 1149, FieldType::kU16, 2},
    {"downloads", 1151, FieldType::kU16, 2},
    {"ratio", 1153, FieldType::kU16, 2},
    {"ratioType", 1155, FieldType::kU16, 2},
    {"screenLines", 1157, FieldType::kU16, 2},
    {"computerType", 1159, FieldType::kU16, 2},
    {"timePerDay", 1161, FieldType::kU16, 2},
    {"downloadBytesDay", 1165, FieldType::kS32, 4},
    {"uploadKilobytes", 1173, FieldType::kS32, 4},
    {"downloadKilobytes", 1177, FieldType::kS32, 4},
    {"killFlag", 1184, FieldType::kU8, 1},
    {"vipFlag", 1193, FieldType::kU8, 1},
    {"comment", 1205, FieldType::kText, 46},
    {"uploadedWeek", 1251, FieldType::kS32, 4},
    {"downloadedWeek", 1255, FieldType::kS32, 4},
    {"topUploadCps", 1260, FieldType::kU16, 2},
    {"topDownloadCps", 1262, FieldType::kU16, 2},
    {"byteCredit", 1264, FieldType::kS32, 4},
    {"fileCredit", 1268, FieldType::kU16, 2},
    {"uploadedMonth", 1272, FieldType::kS32, 4},
    {"downloadedMonth", 1276, FieldType::kS32, 4},
    {"chatFlag", 1285, FieldType::kU8, 1},
    {"comPort", 1306, FieldType::kU8, 1},
    {"connectBaudRate", 1307, FieldType::kS32, 4},
    {"lockedRate", 1311, FieldType::kS32, 4},
    {"conferenceNumber", 1315, FieldType::kU8, 1},
    {"hostNode", 1316, FieldType::kU8, 1},
    {"timeLeft", 1317, FieldType::kS16, 2},
    {"ansiFlag", 1319, FieldType::kU8, 1},
    {"doorArguments", 1322, FieldType::kText, 61},
    {"localFlag", 1383, FieldType::kU8, 1},
    {"portDriver", 1384, FieldType::kU8, 1},
};

// The computer-type names: entry i at 1232 + 16 * i, up to the next named field (1798), so
// 35 whole entries. An index beyond them names no entry.
inline constexpr uint16_t kComputerTypeNamesOffset = 1232;
inline constexpr uint16_t kComputerTypeNameSize = 16;
inline constexpr uint16_t kComputerTypeNameCount = 35;

inline constexpr RecordField kHostConfigFields[] = {
    {"boardName", 501, FieldType::kText, 31},        {"sysopName", 532, FieldType::kText, 256},
    {"textDirectory", 1798, FieldType::kText, 122},  {"colourSequence1", 1920, FieldType::kText, 11},
    {"colourSequence2", 1931, FieldType::kText, 11}, {"colourSequence3", 1942, FieldType::kText, 11},
    {"colourSequence4", 1953, FieldType::kText, 11}, {"colourSequence5", 3662, FieldType::kText, 11},
    {"colourSequence6", 3673, FieldType::kText, 11}, {"portIrq", 5053, FieldType::kU8, 1},
    {"portBase", 5054, FieldType::kU16, 2},          {"bbsLocation", 5271, FieldType::kText, 256},
};

// A named field of a record, found at compile time: no table of fields (pointers, relocated at
// every start into pages of each door's own) is looked through at run time.
template <std::size_t N>
consteval RecordField FieldNamed(const RecordField (&fields)[N], std::string_view name) {
  for (const RecordField& field : fields)
    if (field.name == name) return field;
  throw "no such field";
}

// The offset of a named field, found at compile time.
template <std::size_t N>
consteval uint16_t FieldOffset(const RecordField (&fields)[N], std::string_view name) {
  return FieldNamed(fields, name).offset;
}

// The drop file's portDriver of a port served by a FOSSIL driver (any other value: the UART
// driver), and the last COM port its comPort names (COM1 is 1).
constexpr uint8_t kFossilPortDriver = 3;
constexpr uint8_t kLastComPort = 8;

struct DropFileRecord {
  static constexpr std::size_t kSize = 1704;
  std::array<uint8_t, kSize> bytes{};

  ShortText userName() const { return RecordText(bytes, FieldOffset(kDropFileFields, "userName")); }
  ShortText location() const { return RecordText(bytes, FieldOffset(kDropFileFields, "location")); }
  ShortText phoneNumber() const { return RecordText(bytes, FieldOffset(kDropFileFields, "phoneNumber")); }
  ShortText lastTime() const { return RecordText(bytes, FieldOffset(kDropFileFields, "lastTime")); }
  ShortText lastDate() const { return RecordText(bytes, FieldOffset(kDropFileFields, "lastDate")); }
  ShortText firstDate() const { return RecordText(bytes, FieldOffset(kDropFileFields, "firstDate")); }
  ShortText birthDate() const { return RecordText(bytes, FieldOffset(kDropFileFields, "birthDate")); }
  uint16_t messagesPosted() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "messagesPosted")); }
  uint16_t messagesReceived() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "messagesReceived")); }
  uint16_t securityLevel() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "securityLevel")); }
  void setSecurityLevel(uint16_t v) { SetRecordU16(bytes, FieldOffset(kDropFileFields, "securityLevel"), v); }
  uint16_t lastConference() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "lastConference")); }
  uint16_t calls() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "calls")); }
  uint16_t uploads() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "uploads")); }
  uint16_t downloads() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "downloads")); }
  uint16_t ratio() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "ratio")); }
  uint16_t ratioType() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "ratioType")); }
  uint16_t screenLines() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "screenLines")); }
  uint16_t computerType() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "computerType")); }
  uint16_t timePerDay() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "timePerDay")); }
  int32_t downloadBytesDay() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "downloadBytesDay")); }
  int32_t uploadKilobytes() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "uploadKilobytes")); }
  int32_t downloadKilobytes() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "downloadKilobytes")); }
  uint8_t killFlag() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "killFlag")); }
  void setKillFlag(uint8_t v) { SetRecordU8(bytes, FieldOffset(kDropFileFields, "killFlag"), v); }
  uint8_t vipFlag() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "vipFlag")); }
  void setVipFlag(uint8_t v) { SetRecordU8(bytes, FieldOffset(kDropFileFields, "vipFlag"), v); }
  ShortText comment() const { return RecordText(bytes, FieldOffset(kDropFileFields, "comment")); }
  int32_t uploadedWeek() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "uploadedWeek")); }
  int32_t downloadedWeek() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "downloadedWeek")); }
  uint16_t topUploadCps() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "topUploadCps")); }
  uint16_t topDownloadCps() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "topDownloadCps")); }
  int32_t byteCredit() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "byteCredit")); }
  uint16_t fileCredit() const { return RecordU16(bytes, FieldOffset(kDropFileFields, "fileCredit")); }
  int32_t uploadedMonth() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "uploadedMonth")); }
  int32_t downloadedMonth() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "downloadedMonth")); }
  uint8_t chatFlag() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "chatFlag")); }
  void setChatFlag(uint8_t v) { SetRecordU8(bytes, FieldOffset(kDropFileFields, "chatFlag"), v); }
  uint8_t comPort() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "comPort")); }
  int32_t connectBaudRate() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "connectBaudRate")); }
  int32_t lockedRate() const { return RecordS32(bytes, FieldOffset(kDropFileFields, "lockedRate")); }
  uint8_t conferenceNumber() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "conferenceNumber")); }
  uint8_t hostNode() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "hostNode")); }
  int16_t timeLeft() const { return RecordS16(bytes, FieldOffset(kDropFileFields, "timeLeft")); }
  void setTimeLeft(int16_t v) { SetRecordS16(bytes, FieldOffset(kDropFileFields, "timeLeft"), v); }
  uint8_t ansiFlag() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "ansiFlag")); }
  ShortText doorArguments() const { return RecordText(bytes, FieldOffset(kDropFileFields, "doorArguments")); }
  uint8_t localFlag() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "localFlag")); }
  uint8_t portDriver() const { return RecordU8(bytes, FieldOffset(kDropFileFields, "portDriver")); }
};

struct HostConfigRecord {
  static constexpr std::size_t kSize = 15211;
  std::array<uint8_t, kSize> bytes{};

  ShortText boardName() const { return RecordText(bytes, FieldOffset(kHostConfigFields, "boardName")); }
  ShortText sysopName() const { return RecordText(bytes, FieldOffset(kHostConfigFields, "sysopName")); }
  // Entry index of the computer-type names; empty for an index beyond the table.
  ShortText computerTypeName(uint16_t index) const;
  ShortText textDirectory() const { return RecordText(bytes, FieldOffset(kHostConfigFields, "textDirectory")); }
  // Colour sequence 1 to 6.
  ShortText colourSequence(int k) const;
  void setColourSequence(int k, std::string_view sequence);
  uint8_t portIrq() const { return RecordU8(bytes, FieldOffset(kHostConfigFields, "portIrq")); }
  uint16_t portBase() const { return RecordU16(bytes, FieldOffset(kHostConfigFields, "portBase")); }
  ShortText bbsLocation() const { return RecordText(bytes, FieldOffset(kHostConfigFields, "bbsLocation")); }
};

struct ConferenceRecord {
  static constexpr std::size_t kSize = 718;
  std::array<uint8_t, kSize> bytes{};

  ShortText name() const { return RecordText(bytes, 0); }
  ShortText directory() const { return RecordText(bytes, 17); }
  uint8_t hasMessageBase() const { return RecordU8(bytes, 691); }
};

struct BbsStatsRecord {
  static constexpr std::size_t kSize = 131;
  std::array<uint8_t, kSize> bytes{};

  int32_t totalCalls() const { return RecordS32(bytes, 0); }
  uint16_t todayCalls() const { return RecordU16(bytes, 17); }
};

// Host file names: the home directory, the name, and for the node's own files the node digit.
inline constexpr char kDropFileStem[] = "VRXDOOR.DA";
inline constexpr char kHostConfigStem[] = "VRXMAIN.CF";
ShortText DropFileName();
ShortText HostConfigName();

// The host's node number for this call: the platform's when it gives one (it may be beyond
// the drop file's byte), else the drop file's hostNode.
uint16_t HostNode();

// Reads the drop file into the session (caller, time, ANSI, local) and marks it read.
void ReadDropFile();
// Reads the host configuration record into the session and marks it read.
void ReadHostConfig();
// Opens an existing host record file for reading and writing, others may read: 21 attempts.
// lastOpenResult holds the DOS result of the last attempt.
bool OpenHostFile(RecordFile& file, std::string_view name, uint16_t recordSize);
// Looks conference n up in "CONFER.CFG" (0 and 1 both the first record); n above 200 changes
// nothing. A record past the end of the file is run-time error 100.
void LoadConference(uint8_t n);
// Reads the first record of "BBS.DAT" (101 attempts, the share mode in force). False when the
// file cannot be opened; a file shorter than the record is run-time error 100.
bool ReadBbsStats(BbsStatsRecord& stats);
// Writes a record back as record 0 of the named host file, opened exclusively with 21 attempts;
// false (nothing written) when the file cannot be opened, lastOpenResult then saying why. A
// failed write is a run-time error.
bool WriteBackHostFile(std::string_view name, std::span<const uint8_t> record);

}  // namespace qv
