/*
 * Creates and frees the modem object, which only points at its port, and hangs up by pulsing DTR
 * through the port layer.
 */
#include "comm/modem.h"

#include "comm/driver_table.h"
#include "comm/port_layer.h"
#include "support/memory.h"
#include "support/tick_timers.h"

#include <new>

namespace qv {

// The hang-up holds DTR low this long, about 440 ms.
constexpr int32_t kHangUpTicks = 8;

void CreateModem(ModemRecord*& modem, PortRecord* port) {
  portStatus = kPortOk;
  modem = nullptr;
  void* block = nullptr;
  // A local takes the block, so modem is still null if this fails.
  if (!TryAllocate(block, sizeof(ModemRecord))) {
    driverTable.ReportError(port, kPortNoMemory);
    return;
  }
  modem = new (block) ModemRecord{port};
}

void HangUpPort(PortRecord* port) {
  portStatus = kPortOk;
  SetDtr(port, false);
  WaitTicks(kHangUpTicks);
  // The wait has no abort check, so DTR comes back only after all 8 ticks.
  SetDtr(port, true);
}

void HangUpModem(ModemRecord& modem) { HangUpPort(modem.port); }

void ReleaseModem(ModemRecord*& modem) { ReleaseAndClear(modem, sizeof(ModemRecord)); }

}  // namespace qv
