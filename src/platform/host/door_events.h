// The door's events as the sysop's messages: code page 437 as UTF-8, the DOS file an event names
// as the Linux path it stands for, the line of the port an event is about, and what to do about
// a port without a line.
#pragma once
#include <array>
#include <string>

#include "platform/events.h"
#include "platform/host/config.h"
#include "platform/host/dos_files.h"

namespace qv::host {

class DoorEvents : public Events {
 public:
  DoorEvents(const Config& config, LinuxDos& dos) : ports_(config.ports), dos_(dos) {}
  void Report(const DoorEvent& event) override;
  // The message of event, as told.
  std::string Message(const DoorEvent& event);

 private:
  std::array<PortConfig, 8> ports_;
  LinuxDos& dos_;
};

}  // namespace qv::host
