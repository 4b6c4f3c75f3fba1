// The 29 port operations in their fixed order, filled in by the active driver (the UART driver,
// the FOSSIL driver or the defaults). The UART driver fills every slot; the defaults every slot
// but ReportError; the FOSSIL driver every slot but StartTransmitter, which keeps the routine of
// the driver installed before it (only ports with directBufferAccess call it, and a FOSSIL port
// never has that). Callers never name a driver: they call through driverTable, and choose one
// through comm/port_drivers.
#pragma once
#include <cstdint>

#include "comm/port_record.h"

namespace qv {

struct DriverTable {
  // Opens as OpenPortKeep, then sets the line, the options and the modem outputs.
  void (*OpenPort)(PortRecord*& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
  // Takes the port over keeping its line settings; port is null on failure.
  void (*OpenPortKeep)(PortRecord*& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
  // Gives the port back and releases it; nulls port and its registry entry. A null port is left alone.
  void (*ClosePort)(PortRecord*& port);
  // baud 0 keeps the rate.
  void (*SetLine)(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
  void (*GetLine)(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                  bool fromHardware);
  void (*SetModem)(PortRecord* port, bool dtr, bool rts);
  void (*GetModem)(PortRecord* port, bool& dtr, bool& rts);
  // With nothing waiting: b = 0xFF, 12922 reported, portStatus 2922.
  void (*GetByte)(PortRecord* port, uint8_t& b);
  // The n-th waiting byte (1 = the next) without taking it.
  void (*PeekByte)(PortRecord* port, uint8_t& b, uint16_t n);
  // No room: 12921 reported and b dropped.
  void (*PutByte)(PortRecord* port, uint8_t b);
  void (*StartTransmitter)(PortRecord* port);
  bool (*ByteReady)(PortRecord* port);
  bool (*TransmitReady)(PortRecord* port);
  void (*SendBreak)(PortRecord* port);
  void (*ActivatePort)(PortRecord* port, bool installVector);
  void (*DeactivatePort)(PortRecord* port, bool restoreVector);
  void (*SavePortState)(PortRecord* port, UartState& state);
  void (*RestorePortState)(PortRecord* port, const UartState& state);
  // portStatus = code; errorProc unless NoErrorHandler; bareStatusCodes strips the 10000 class.
  void (*ReportError)(PortRecord* port, uint16_t code);
  uint8_t (*UpdateLineStatus)(PortRecord* port);
  uint8_t (*UpdateModemStatus)(PortRecord* port);  // bit 7 DCD
  void (*SetHardwareFlow)(PortRecord* port, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
  uint8_t (*HardwareFlowState)(PortRecord* port);  // 0 off, 1 on, 2 sending held, 3 receiving held, 4 both
  void (*SetSoftwareFlow)(PortRecord* port, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
  uint8_t (*SoftwareFlowState)(PortRecord* port);  // 0 off, 1 on, 2 XOFF received, 3 XOFF sent, 4 both
  void (*AdjustSoftwareFlow)(PortRecord* port, uint8_t xonChar, uint8_t xoffChar, bool resume);
  void (*BufferStatus)(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
  void (*FlushBuffers)(PortRecord* port, bool input, bool output);
  // Changes the UART driver's address tables; base 0 keeps, irq or vector 0 derives one from the other.
  void (*SetUartResources)(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector);
};

// The process-wide table. Before InitDriverLayer every slot is empty but ReportError, which
// holds the shared ReportPortError.
extern DriverTable driverTable;

}  // namespace qv
