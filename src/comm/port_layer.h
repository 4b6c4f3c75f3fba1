// The port layer: operations built on the driver table that the door calls whatever driver is
// installed (draining, flushing, modem lines, carrier, options), and the ReportError contract
// that every driver installs.
#pragma once
#include <cstdint>

#include "comm/driver_table.h"
#include "comm/port_record.h"
#include "platform/serial_hardware.h"

namespace qv {

struct TickTimer;

// The ReportError contract: portStatus = code; the port's errorProc is called with its data and
// the code unless it is NoErrorHandler; then, with bareStatusCodes, the 10000 class is dropped.
void ReportPortError(PortRecord* port, uint16_t code);

// True when a wait must end: the timer ran out (portStatus 2923) or the port's abortCheck
// returned true (2926). Otherwise portStatus is untouched.
bool CheckTimeoutOrAbort(PortRecord* port, const TickTimer& timer);
// Waits up to ticks for the output ring to empty; a time-out is reported as 12923 (or 12926).
void DrainOutput(PortRecord* port, uint16_t ticks);
void FlushInput(PortRecord* port);
void EnableHardwareFlow(PortRecord* port, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
// Each keeps the other output at the level the record's image shows.
void SetDtr(PortRecord* port, bool on);
void SetRts(PortRecord* port, bool on);
// The modem status; the change bits outside clearMask are cleared afterwards.
uint8_t GetModemStatus(PortRecord* port, uint8_t clearMask);
// In the header so that its callers compile it in: a display file checks the carrier before
// every character it sends.
inline bool CarrierDetected(PortRecord* port) { return (GetModemStatus(port, 0xFF) & uart::kMsrDcd) != 0; }
bool TransmitterEmpty(PortRecord* port);
// The protected bit 0x1000 is never changed by these two.
void SetOptions(PortRecord* port, uint16_t bits);
void ClearOptions(PortRecord* port, uint16_t bits);
bool HasOptions(PortRecord* port, uint16_t bits);

}  // namespace qv
