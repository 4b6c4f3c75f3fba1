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
constexpr uint16_t kPortOptions = 0xA000;  // options a FOSSIL port adds to the default 0x0077

void OpenPort(PortRecord*& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options);
// The buffer sizes are not used: the resident driver has its own.
void OpenPortKeep(PortRecord*& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
void ClosePort(PortRecord*& port);
void SetLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits, bool fromHardware);
void SetModem(PortRecord* port, bool dtr, bool rts);
void GetModem(PortRecord* port, bool& dtr, bool& rts);
void GetByte(PortRecord* port, uint8_t& b);
void PeekByte(PortRecord* port, uint8_t& b, uint16_t n);
void PutByte(PortRecord* port, uint8_t b);
bool ByteReady(PortRecord* port);
bool TransmitReady(PortRecord* port);
uint8_t UpdateLineStatus(PortRecord* port);
uint8_t UpdateModemStatus(PortRecord* port);
void SetHardwareFlow(PortRecord* port, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
uint8_t HardwareFlowState(PortRecord* port);
void SetSoftwareFlow(PortRecord* port, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
uint8_t SoftwareFlowState(PortRecord* port);
void BufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
void FlushBuffers(PortRecord* port, bool input, bool output);

// Writes the driver's operations into the table: every slot but StartTransmitter, which keeps
// what the table held (a FOSSIL port has no directBufferAccess, so it is never called).
void InstallFossilDriver(DriverTable& table = driverTable);

}  // namespace qv::fossil
