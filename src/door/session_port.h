// The session's port: opened once for a remote session through the driver the drop file names
// (UART or FOSSIL), with its carrier checked, DTR and RTS raised, hardware flow control on and
// the modem object created; and the pair that takes its interrupts away around a DOS shell.
#pragma once
#include <cstdint>

#include "comm/modem.h"
#include "comm/port_drivers.h"
#include "comm/port_record.h"
#include "support/short_text.h"

namespace qv {

// The session's modem object; none until the port is open and set up.
extern ModemRecord* sessionModem;
// The UART image SuspendSessionPort takes and ResumeSessionPort writes back.
extern UartState shellPortState;

// The driver the drop file names: the FOSSIL driver for portDriver kFossilPortDriver, the UART
// driver for any other value.
PortDriver SessionPortDriver();
// Installs the session's driver, opens the port the drop file names keeping its line settings,
// and sets it up; returns only with the port open. A failed open or a missing carrier ends the
// program with its message and exit code.
void OpenSessionPort();
// CR LF, message, BEL, a line end, "Error code: " and code on the local screen only; then the
// program ends with exit code code.
[[noreturn]] void FailOpen(const ShortText& message, uint8_t code);
// Around a shell: the port keeps its bytes but receives nothing under interrupt in between.
void SuspendSessionPort();
void ResumeSessionPort();

}  // namespace qv
