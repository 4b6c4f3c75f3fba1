// The UART driver's line control: rate and framing, the modem outputs and the break. These are
// operations of the driver's table (uart_driver.h); the rest of the program calls them through
// driverTable.
#pragma once
#include <cstdint>

#include "comm/port_record.h"

namespace qv::uart {

void SetLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits, bool fromHardware);
void SetModem(PortRecord* port, bool dtr, bool rts);
void GetModem(PortRecord* port, bool& dtr, bool& rts);
void SendBreak(PortRecord* port);

}  // namespace qv::uart
