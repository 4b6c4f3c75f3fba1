// A caller's line for in-process door tests: the driver table's byte, modem and flush slots
// served from memory, so a test plays the caller's bytes and reads what the door sent, without
// a UART. Installed for the life of the object (the previous driver table is put back). The
// port layer holds interrupts off around its modem status reads, so the platform needs a
// serial service: the software PC's, as the door fixture installs it.
#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "comm/driver_table.h"
#include "comm/port_record.h"

namespace qv::testkit {

class FakeLine {
 public:
  FakeLine();
  ~FakeLine();
  FakeLine(const FakeLine&) = delete;
  FakeLine& operator=(const FakeLine&) = delete;

  // The caller sends bytes; the door finds them with ByteReady and GetByte.
  void Send(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

  PortRecord port;
  std::deque<char> incoming;  // sent by the caller, not yet taken by the door
  std::string sent;           // handed to the port by the door
  bool carrier = true;
  bool canSend = true;      // false: the line holds the door's output back (flow control)
  uint16_t readStatus = 0;  // the port status the next GetByte leaves (a line error)
  int dtrDrops = 0;         // DTR went from on to off (a hang-up)

 private:
  DriverTable previousTable_;
  FakeLine* previousLine_;  // the line of an enclosing test door, served again when this one ends
};

}  // namespace qv::testkit
