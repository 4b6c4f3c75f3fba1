// The session's modem object and the hang-up by DTR.
#pragma once
#include "comm/port_record.h"

namespace qv {

struct ModemRecord {
  PortRecord* port = nullptr;  // the port it drives
};

// Creates the modem object for an open port; no memory: 8 reported on the port, modem stays null.
void CreateModem(ModemRecord*& modem, PortRecord* port);
// Drops DTR for 8 ticks, then raises it again; RTS is left as it is.
void HangUpModem(ModemRecord& modem);
// The same hang-up on a port alone, for a session whose modem object could not be created.
void HangUpPort(PortRecord* port);
void ReleaseModem(ModemRecord*& modem);

}  // namespace qv
