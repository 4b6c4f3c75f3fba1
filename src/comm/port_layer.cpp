/*
 * Builds port helpers on driverTable, so they follow whichever driver filled it. Results travel
 * through the shared portStatus: waits put a bare code there, and ReportPortError stores the
 * reported one after which the port's handler runs. The record's modemControl and modemStatus
 * carry line state between calls.
 */
#include "comm/port_layer.h"

#include "comm/driver_defaults.h"
#include "platform/platform.h"
#include "support/tick_timers.h"

namespace qv {

void ReportPortError(PortRecord* port, uint16_t code) {
  portStatus = code;
  if (port->errorProc != nullptr && port->errorProc != NoErrorHandler) {
    uint16_t handed = code;  // what the handler does with it does not flow back
    port->errorProc(port->errorProcData, handed);
  }
  // Stripping comes last, so for 12922 the handler still receives 12922 while portStatus ends as
  // 2922.
  if (port->bareStatusCodes) portStatus %= kReportedClass;
}

bool CheckTimeoutOrAbort(PortRecord* port, const TickTimer& timer) {
  if (TimerExpired(timer)) {
    portStatus = kPortTimeout;
    return true;
  }
  if (port->abortCheck != nullptr && port->abortCheck()) {
    portStatus = kPortAborted;
    return true;
  }
  return false;
}

// The interrupt handler empties the ring meanwhile. Each pass makes the idle call, so the wait
// does not spin on the software PC, whose line output moves on in the idle call.
void DrainOutput(PortRecord* port, uint16_t ticks) {
  portStatus = kPortOk;
  TickTimer timer;
  StartTimer(timer, ticks);
  // A portStatus changed from elsewhere during the wait also ends the loop, even with bytes left
  // in the ring.
  while (portStatus == kPortOk && port->outCount != 0 && !CheckTimeoutOrAbort(port, timer)) {
    platform::bios().IdleInt15();
  }
  // The check leaves a bare 2923, which is reported as 10000 + 2923 = 12923.
  uint16_t bare = portStatus % kReportedClass;
  if (bare == kPortTimeout || bare == kPortAborted) driverTable.ReportError(port, kReportedClass + bare);
}

void FlushInput(PortRecord* port) { driverTable.FlushBuffers(port, true, false); }

void EnableHardwareFlow(PortRecord* port, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions) {
  driverTable.SetHardwareFlow(port, true, fullMark, resumeMark, flowOptions);
}

void SetDtr(PortRecord* port, bool on) { driverTable.SetModem(port, on, (port->modemControl & uart::kMcrRts) != 0); }

void SetRts(PortRecord* port, bool on) { driverTable.SetModem(port, (port->modemControl & uart::kMcrDtr) != 0, on); }

// The returned status is copied before clearing, so the caller still sees the change bits that
// clearMask removes from the record. A mask of 0xF0 drops bits 0 to 3; 0xFF keeps everything.
uint8_t GetModemStatus(PortRecord* port, uint8_t clearMask) {
  Serial& serial = platform::serial();
  uint8_t status;
  {
    InterruptsDisabled held(serial);
    port->modemStatus = driverTable.UpdateModemStatus(port);
    status = port->modemStatus;
  }
  InterruptsDisabled held(serial);
  port->modemStatus &= clearMask;
  return status;
}

bool TransmitterEmpty(PortRecord* port) {
  port->lineStatus = driverTable.UpdateLineStatus(port);
  return (port->lineStatus & uart::kLsrTemt) != 0;
}

// Passing 0x1010 sets 0x0010 alone.
void SetOptions(PortRecord* port, uint16_t bits) { port->options |= bits & ~kProtectedOptions; }

void ClearOptions(PortRecord* port, uint16_t bits) {
  port->options &= static_cast<uint16_t>(~(bits & ~kProtectedOptions));
}

// Every requested bit must be set; bits of 0 gives true.
bool HasOptions(PortRecord* port, uint16_t bits) { return (port->options & bits) == bits; }

}  // namespace qv
