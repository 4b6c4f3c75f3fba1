// A line over TCP: "tcp:HOST:PORT" connects, "listen:HOST:PORT" waits for one caller. Either
// happens when the line is first opened, and waits as a caller wait does (the console live);
// listening tells the sysop where it listens and, once the caller came, from where.
#pragma once
#include <string>

#include "platform/host/lines/descriptor_endpoint.h"

namespace qv::host {

class TcpEndpoint : public DescriptorEndpoint {
 public:
  // name ("COM1") labels what is printed.
  TcpEndpoint(std::string host, std::string port, bool listen, std::string name, Poller* poller);

 protected:
  bool Connect() override;

 private:
  std::string host_, port_;
  bool listen_;
  std::string name_;
};

}  // namespace qv::host
