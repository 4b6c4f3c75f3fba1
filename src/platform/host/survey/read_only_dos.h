// The board's files for a look that must not change them: the door reads them as it always does,
// and whatever it would write goes nowhere. A file it opens for writing is opened for reading
// only, without the sharing locks that could keep another node's door out, and its writes are
// taken and dropped; a file it would create is refused (access denied).
#pragma once
#include <set>

#include "platform/dos.h"

namespace qv::host {

class ReadOnlyDos : public Dos {
 public:
  explicit ReadOnlyDos(Dos& dos) : dos_(dos) {}

  uint16_t Create(std::string_view, uint8_t, DosHandle&) override { return kDosAccessDenied; }
  uint16_t Open(std::string_view name, uint8_t openMode, DosHandle& handle) override;
  uint16_t Close(DosHandle handle) override;
  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override {
    return dos_.Read(handle, buffer, count, done);
  }
  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) override {
    return dos_.Seek(handle, origin, offset, position);
  }
  uint16_t GetAttributes(std::string_view name, uint8_t& attributes) override {
    return dos_.GetAttributes(name, attributes);
  }
  DosDate GetDate() override { return dos_.GetDate(); }
  DosTime GetTime() override { return dos_.GetTime(); }
  std::vector<std::string> Environment() override { return dos_.Environment(); }
  std::vector<std::string> Parameters() override { return dos_.Parameters(); }
  std::string ProgramPath() override { return dos_.ProgramPath(); }

 private:
  Dos& dos_;
  std::set<DosHandle> dropsWrites_;  // opened for writing: its writes go nowhere
};

}  // namespace qv::host
