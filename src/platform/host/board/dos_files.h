// The DOS service on Linux: DOS names resolved to Linux paths through the drive mapping, a
// table of handles, open modes whose sharing is honoured between processes with open file
// description locks, and the DOS error codes; plus the clock, environment, parameters and the
// program's own path.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/board/file_rewrite.h"
#include "platform/machine/host_services.h"

namespace qv::host {

// The longest name DOS takes, without its terminating zero.
constexpr std::size_t kDosNameMax = 79;
// Handles 0 to 4 are the standard devices; files get 5 to 19.
constexpr std::size_t kDosHandles = 20;
constexpr DosHandle kFirstFileHandle = 5;

class LinuxDos : public Dos {
 public:
  // drives: the directory of each drive, A: first; empty for a drive that does not exist.
  LinuxDos(HostClock& clock, const std::array<std::string, 26>& drives, std::vector<std::string> parameters = {});
  ~LinuxDos() override;
  LinuxDos(const LinuxDos&) = delete;
  LinuxDos& operator=(const LinuxDos&) = delete;

  // The Linux path of a DOS name: 0, or 2 (the last component is missing: path names the file
  // it would be; empty for an empty name or one with a zero byte) or 3, or 5 (a directory on the
  // way may not be searched). Each component matches an existing entry
  // case-insensitively, an exact match first; ".." stops at a drive's root; a name without a drive is a native path.
  uint16_t Resolve(std::string_view name, std::string& path);

  // Serves a node's file from memory: every name whose last component is stem followed by a
  // node number (decimal digits; any case, any directory) reads as bytes. Writes to it go
  // nowhere and nothing is created in its place.
  void ServeNodeFile(std::string_view stem, std::vector<uint8_t> bytes);
  // The name is one of the node's files served from memory.
  bool Serves(std::string_view name) const { return Served(name) != nullptr; }

  uint16_t Create(std::string_view name, uint8_t attribute, DosHandle& handle) override;
  uint16_t Open(std::string_view name, uint8_t openMode, DosHandle& handle) override;
  uint16_t Close(DosHandle handle) override;
  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) override;
  uint16_t GetAttributes(std::string_view name, uint8_t& attributes) override;

  DosDate GetDate() override { return clock_.Date(); }
  DosTime GetTime() override { return clock_.Time(); }
  std::vector<std::string> Environment() override;
  std::vector<std::string> Parameters() override { return parameters_; }
  std::string ProgramPath() override;

  // Where the rewrites of existing files and the files that cannot be written are told about
  // (the program's messages unless set).
  void SetReport(RewriteReport report) { report_ = std::move(report); }

 private:
  struct ServedFile {
    std::string stem;
    std::vector<uint8_t> bytes;
  };
  struct OpenFile {
    int fd;
    int lockFd;  // holds the sharing locks: fd itself, or a second descriptor, or -1
    bool canRead;
    bool canWrite;
    const ServedFile* served = nullptr;  // a file in memory: fd and lockFd are -1
    uint32_t position = 0;               // in a served file
    // An existing file opened for writing that nobody else may open meanwhile (the host's
    // files at the session end) is rewritten whole or not at all, from its first write on.
    std::string rewritePath;  // empty for any other handle
    std::optional<FileRewrite> rewrite;
    int ioFd() const { return rewrite ? RewriteFd(*rewrite, fd) : fd; }
  };
  const ServedFile* Served(std::string_view name) const;
  uint16_t OpenServed(const ServedFile& file, DosHandle& handle);
  uint16_t OpenPath(const std::string& path, uint8_t access, uint8_t sharing, bool truncate, DosHandle& handle);
  OpenFile* Find(DosHandle handle);

  HostClock& clock_;
  std::array<std::string, 26> drives_;
  std::vector<std::string> parameters_;
  // Each open file on the heap: a door has a few open at a time, and the table is in main()'s frame.
  std::array<std::unique_ptr<OpenFile>, kDosHandles> handles_;
  std::vector<ServedFile> served_;
  RewriteReport report_;
  std::string lastReported_;  // an open retried many times is told about once
};

}  // namespace qv::host
