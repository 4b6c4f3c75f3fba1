// The door's events as the sysop's messages: code page 437 as UTF-8, the DOS file an event names
// as the Linux path it stands for, the line of the port an event is about, and what to do about
// a port without a line.
#pragma once
#include <array>
#include <string>

#include "platform/events.h"
#include "platform/host/board/config.h"
#include "platform/host/board/dos_files.h"

namespace qv::host {

class DoorEvents : public Events {
 public:
  // foreignDropFile: the path of another host's drop file the door's records were made from
  // (served from memory, never rewritten); empty for the door's own files.
  DoorEvents(const Config& config, LinuxDos& dos, std::string foreignDropFile = {})
      : ports_(config.ports), dos_(dos), foreignDropFile_(std::move(foreignDropFile)) {}
  void Report(const DoorEvent& event) override;
  // The message of event, as told.
  std::string Message(const DoorEvent& event);

 private:
  std::array<PortConfig, 8> ports_;
  LinuxDos& dos_;
  std::string foreignDropFile_;
};

}  // namespace qv::host
