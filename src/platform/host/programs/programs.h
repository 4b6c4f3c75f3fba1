// The host's helper programs (platform/programs.h) on Linux: fork and exec without a shell, the
// standard input and output as non-blocking pipes watched by the poller (so the idle call wakes
// for them), the program's end seen through a pidfd; and the switch of a COM port's line to
// transparent.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "platform/programs.h"

namespace qv::host {

class HostProgram;

class HostPrograms : public Programs {
 public:
  HostPrograms(Poller& poller, Machine& machine) : poller_(poller), machine_(machine) {}
  // Ends and reaps every program still running: the door's exit path.
  ~HostPrograms() override;
  HostPrograms(const HostPrograms&) = delete;
  HostPrograms& operator=(const HostPrograms&) = delete;

  std::unique_ptr<Program> Start(const std::string& program, const std::vector<std::string>& arguments,
                                 std::string& error) override;
  bool ReadableFile(const std::string& path, uint64_t& size, std::string& problem) override;
  bool SetLineTransparent(uint8_t comPort, bool on) override;

 private:
  friend class HostProgram;
  Poller& poller_;
  Machine& machine_;
  std::vector<HostProgram*> running_;
};

// The executable a program name stands for: itself when it names a directory, else the first
// executable file of that name in PATH (or the standard path when PATH is not set); empty when
// there is none.
std::string FindProgram(const std::string& program);

}  // namespace qv::host
