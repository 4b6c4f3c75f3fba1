// DOS services (interrupt 21h) that the door uses: files with open modes, date and time,
// the environment block, the command line and the program's own path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using DosHandle = uint16_t;

// DOS error codes as function 59h would name them.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosBadHandle = 6,
  kDosBadAccessCode = 12,
  kDosSharingViolation = 32,
};

// File attribute bits (function 43h).
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

struct DosDate {
  uint16_t year;      // 1980..2099
  uint8_t month;      // 1..12
  uint8_t day;        // 1..31
  uint8_t dayOfWeek;  // 0 = Sunday
};

struct DosTime {
  uint8_t hour;  // 0..23
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

// Every call answers 0 or a DOS error code. Names are code page 437 bytes as DOS takes them
// (drive letter, "\" or "/" separators); the host maps them to its own files.
class Dos {
 public:
  virtual ~Dos() = default;

  // 3Ch: create or truncate a file and open it for reading and writing (compatibility mode).
  virtual uint16_t Create(std::string_view name, uint8_t attribute, DosHandle& handle) = 0;
  // 3Dh: open an existing file; openMode is the AL byte (access bits 0-2, sharing bits 4-6).
  virtual uint16_t Open(std::string_view name, uint8_t openMode, DosHandle& handle) = 0;
  // 3Eh
  virtual uint16_t Close(DosHandle handle) = 0;
  // 3Fh: done < count only at the end of the file.
  virtual uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) = 0;
  // 40h
  virtual uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) = 0;
  // 42h: origin 0 from the start, 1 from the current position, 2 from the end.
  virtual uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) = 0;
  // 43h, AL = 0
  virtual uint16_t GetAttributes(std::string_view name, uint8_t& attributes) = 0;

  // 2Ah and 2Ch: the local date and time of day.
  virtual DosDate GetDate() = 0;
  virtual DosTime GetTime() = 0;

  // The environment block: its NAME=VALUE entries in order, as stored (case kept).
  virtual std::vector<std::string> Environment() = 0;
  // The command-line parameters: ParamStr(1) .. ParamStr(n).
  virtual std::vector<std::string> Parameters() = 0;
  // The path of the running program file.
  virtual std::string ProgramPath() = 0;
};

}  // namespace qv
