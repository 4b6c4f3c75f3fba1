// The port drivers by kind, as the host names them in its drop file, and what the layers above
// need of the one chosen: its installation, its name, and its part of a port's opening. The
// one place above the drivers themselves that names them.
#pragma once
#include <cstdint>

namespace qv {

enum class PortDriver { kUart, kFossil };

// Start-up: the FOSSIL driver's table, then the UART driver's start-up, which installs its own
// table over it and frees its interrupt slots. The UART driver is the default from then on.
void InitPortDrivers();
// Installs the driver's operations into driverTable as a whole (the FOSSIL driver keeps the
// StartTransmitter slot, as comm/driver_table.h says).
void InstallPortDriver(PortDriver driver);
// "UART" or "FOSSIL".
const char* PortDriverName(PortDriver driver);
// The port status of an open that finds no port: no UART at the address, or no FOSSIL driver.
uint16_t NoPortStatus(PortDriver driver);
// The option bits the driver's ports take beside kDefaultPortOptions (none for a UART port).
uint16_t DriverPortOptions(PortDriver driver);
// Before a UART port's open: the kind probe on the UART at the port's current base address,
// which leaves FIFOs that were on at trigger level 14 and ones that were off off again; then
// FIFOs that are not on working are switched on at trigger.
void PrepareUartFifos(uint8_t comIndex, uint8_t trigger);

}  // namespace qv
