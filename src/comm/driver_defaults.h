// The base of the driver layer: the operation set that reports "no driver installed", the
// defaults every new port record receives, the exit step that closes every port still open,
// and the machine test that chooses the COM3/COM4 resources.
#pragma once
#include <cstdint>

#include "comm/driver_table.h"

namespace qv {

// Fills driverTable with the default set (every slot but ReportError), empties portRegistry and
// puts CloseAllPorts at the head of the exit chain. Runs once, ahead of the drivers' start-ups.
void InitDriverLayer();
// Writes the default set into a table: each operation sets portStatus to 8905 and gives false or 0.
void InstallDefaultOperations(DriverTable& table);
// The exit step: closes every port still in portRegistry through its own closeProc, 1 to 36.
void CloseAllPorts();
// The error handler of a new port: does nothing. ReportError skips it by its identity.
void NoErrorHandler(void* data, uint16_t& code);
// The abort check of a new port: never aborts.
bool NeverAbort();
// True on a PS/2 machine, from the BIOS model byte and the system configuration table.
bool IsPs2Machine();

}  // namespace qv
