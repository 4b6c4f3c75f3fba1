// The software PC's trace (QUORVELIN_TRACE, [trace] file) in a file: the lines are gathered and
// written in pieces of kPieceBytes, never a system call per line, and the rest at the end.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine/machine_trace.h"

namespace qv::host {

class TraceFile : public TraceSink {
 public:
  static constexpr size_t kPieceBytes = size_t{64} * 1024;

  // Creates path afresh (readable by its owner only: it holds what the caller typed); null with
  // the reason in error.
  static std::unique_ptr<TraceFile> Open(const std::string& path, std::string& error);
  // Writes what is left.
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void Line(std::string_view line) override;
  // Writes what has gathered. A write that fails ends the trace, with one message for the sysop.
  void Flush();

 private:
  TraceFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) { pending_.reserve(kPieceBytes + 256); }
  int fd_;
  std::string path_;
  std::string pending_;
};

}  // namespace qv::host
