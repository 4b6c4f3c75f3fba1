// The local wall clock of the Linux machine.
#pragma once
#include <time.h>

#include "platform/machine/host_services.h"

namespace qv::host {

class LinuxClock : public HostClock {
 public:
  DosDate Date() override;
  DosTime Time() override;
  uint64_t MicrosSinceMidnight() override;

 private:
  struct LocalNow {
    struct tm tm;
    long micros;
  };
  LocalNow Now();

  time_t second_ = -1;  // the second of the clock that local_ is the local time of
  struct tm local_ {};
};

}  // namespace qv::host
