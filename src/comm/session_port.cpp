#include "comm/session_port.h"

#include "comm/driver_table.h"
#include "comm/port_layer.h"
#include "door/output.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "support/format.h"

namespace qv {

ModemRecord* sessionModem = nullptr;
UartState shellPortState;

// INTERIM until the session-port opening lands: opens the drop file's port through whatever
// driver is installed and fails as a failed open does.
void OpenSessionPort() {
  DoorSession& s = doorSession;
  s.port = nullptr;
  const uint8_t comIndex = static_cast<uint8_t>(s.dropFile.comPort() - 1);
  driverTable.OpenPortKeep(s.port, comIndex, 5000, 5000);
  if (portStatus != 0) FailOpen("Failed to open port...", static_cast<uint8_t>(portStatus % 256));
  if (s.checkCarrier && !CarrierDetected(s.port)) FailOpen("No carrier...", 99);
}

void FailOpen(const ShortText& message, uint8_t code) {
  WriteLocal("\r\n");
  WriteLocal(message);
  WriteLocalLine("\a");
  WriteLocalLine("Error code: " + IntToText(code));
  Halt(code);
}

void SuspendSessionPort() {}

void ResumeSessionPort() {}

}  // namespace qv
