// The FOSSIL driver: runs a port through a resident FOSSIL driver, every operation a call of
// interrupt 14h with the function in AH and the port's comIndex in DX. The resident driver owns
// the buffers, the interrupt work and the line settings; this driver hands it bytes, takes
// bytes from it, reads its status and passes on DTR, flow control and purges.
#pragma once
#include <array>
#include <cstdint>

#include "comm/driver_table.h"
#include "comm/port_record.h"
#include "platform/fossil.h"

namespace qv::fossil {

// The register block that every operation loads, hands to interrupt 14h and reads back.
extern FossilRegisters fossilRegisters;

// Baud codes of the line parameter byte (bits 7-5) and of the driver information's speed byte.
constexpr std::array<int32_t, 8> kBaudCodes = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr uint16_t kSignature = 0x1954;
// The options a FOSSIL port adds to kDefaultPortOptions.
constexpr uint16_t kPortOptions = kOptionFossilWaitSend | kOptionFossilOneIsEmpty;

// The driver's operations, StartTransmitter aside (see InstallFossilDriver).
extern const DriverTable kFossilOperations;

// Installs the driver's operations into the table: every slot but StartTransmitter, which keeps
// what the table held (a FOSSIL port has no directBufferAccess, so it is never called).
void InstallFossilDriver(DriverTable& table = driverTable);

}  // namespace qv::fossil
