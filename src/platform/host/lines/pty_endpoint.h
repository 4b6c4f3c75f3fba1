// A pseudo-terminal: the door holds the master, the caller's program opens the slave, whose name
// is printed on standard error when the line is first opened. The door keeps the slave open
// itself until the first byte comes, so what it writes before is kept and the caller's close is
// seen as a hang-up only after the caller was there.
#pragma once
#include <string>

#include "platform/host/lines/descriptor_endpoint.h"

namespace qv::host {

class PtyEndpoint : public DescriptorEndpoint {
 public:
  // name ("COM3") labels what is printed.
  PtyEndpoint(std::string name, Poller* poller);
  ~PtyEndpoint() override;

 protected:
  bool Connect() override;
  void Arrived() override;

 private:
  std::string name_;
  int slave_ = -1;
};

}  // namespace qv::host
