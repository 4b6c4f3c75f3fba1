// A DOS service with no files at all: for tests and benchmarks that open none.
#pragma once
#include "platform/dos.h"

namespace qv::testkit {

// Refuses all file work: creating is denied, opening and attribute look-ups find nothing, and
// calls on a handle report a bad one, since none is ever given out. The output arguments stay
// unwritten, so a caller must check the result first. Date, time, environment, parameters and
// program path come back as empty values.
class NoFiles : public Dos {
 public:
  uint16_t Create(std::string_view, uint8_t, DosHandle&) override { return kDosAccessDenied; }
  uint16_t Open(std::string_view, uint8_t, DosHandle&) override { return kDosFileNotFound; }
  uint16_t Close(DosHandle) override { return kDosBadHandle; }
  uint16_t Read(DosHandle, void*, uint16_t, uint16_t&) override { return kDosBadHandle; }
  uint16_t Write(DosHandle, const void*, uint16_t, uint16_t&) override { return kDosBadHandle; }
  uint16_t Seek(DosHandle, uint8_t, int32_t, uint32_t&) override { return kDosBadHandle; }
  uint16_t GetAttributes(std::string_view, uint8_t&) override { return kDosFileNotFound; }
  DosDate GetDate() override { return {}; }
  DosTime GetTime() override { return {}; }
  std::vector<std::string> Environment() override { return {}; }
  std::vector<std::string> Parameters() override { return {}; }
  std::string ProgramPath() override { return {}; }
};

}  // namespace qv::testkit
