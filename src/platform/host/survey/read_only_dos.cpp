/*
 * Stands between the door and the real Dos: Open notes the handles asked for with write access,
 * and Write then drops what goes to them.
 */
#include "platform/host/survey/read_only_dos.h"

namespace qv::host {
namespace {
constexpr uint8_t kAccessBits = 0x07;  // 0 read, 1 write, 2 both
constexpr uint8_t kReadDenyNone = 0x40;
}  // namespace

uint16_t ReadOnlyDos::Open(std::string_view name, uint8_t openMode, DosHandle& handle) {
  if ((openMode & kAccessBits) == 0) return dos_.Open(name, openMode, handle);
  const uint16_t result = dos_.Open(name, kReadDenyNone, handle);
  if (result == 0) dropsWrites_.insert(handle);
  return result;
}

uint16_t ReadOnlyDos::Close(DosHandle handle) {
  // Handle numbers can come back for another file, which must not inherit the mark.
  dropsWrites_.erase(handle);
  return dos_.Close(handle);
}

uint16_t ReadOnlyDos::Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
  if (!dropsWrites_.contains(handle)) return dos_.Write(handle, buffer, count, done);
  // A smaller count would look like a full disk.
  done = count;
  return kDosOk;
}

}  // namespace qv::host
