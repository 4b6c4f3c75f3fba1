// The local wall clock of the Linux machine.
#pragma once
#include "platform/machine/host_services.h"

namespace qv::host {

class LinuxClock : public HostClock {
 public:
  DosDate Date() override;
  DosTime Time() override;
  uint64_t MicrosSinceMidnight() override;
};

}  // namespace qv::host
