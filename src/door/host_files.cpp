#include "door/host_files.h"

#include <algorithm>

namespace qv {
namespace {

uint32_t LittleEndian(std::span<const uint8_t> record, std::size_t offset, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < width && offset + i < record.size(); ++i)
    value |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
  return value;
}

void SetLittleEndian(std::span<uint8_t> record, std::size_t offset, std::size_t width, uint32_t value) {
  for (std::size_t i = 0; i < width && offset + i < record.size(); ++i)
    record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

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
int16_t RecordS16(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<int16_t>(LittleEndian(record, offset, 2));
}
int32_t RecordS32(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<int32_t>(LittleEndian(record, offset, 4));
}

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

ShortText HostConfigRecord::colourSequence(int k) const {
  if (k < 1 || k > 6) return {};
  return RecordText(bytes, kColourSequenceOffsets[k - 1]);
}

void HostConfigRecord::setColourSequence(int k, std::string_view sequence) {
  if (k < 1 || k > 6) return;
  SetRecordText(bytes, kColourSequenceOffsets[k - 1], sequence.substr(0, 10));
}

}  // namespace qv
