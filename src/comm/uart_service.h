// The UART driver, interrupt service: the handler that serves every pending cause of the
// UART, the input and output rings it shares with the main line, the byte and status
// operations, and XON/XOFF and DTR/RTS/CTS/DSR flow control. The operations are the rest of
// the driver's table (uart_driver.h); the program calls them through driverTable.
#pragma once
#include <cstdint>

#include "comm/port_record.h"
#include "platform/serial_hardware.h"

namespace qv::uart {

constexpr int kInterruptSlots = 8;
// The interrupt enable of an active port: received data, line status and modem status; and
// with THR empty while it sends.
constexpr uint8_t kInterruptsIdle = kIerRdi | kIerRlsi | kIerMsi;
constexpr uint8_t kInterruptsSending = kInterruptsIdle | kIerThri;

// The entry point of interrupt slot 1 to 8: serves the port of portRegistry [slot].
InterruptHandler InterruptEntry(int slot);

void StartTransmitter(PortRecord* port);
void PutByte(PortRecord* port, uint8_t b);
void GetByte(PortRecord* port, uint8_t& b);
void PeekByte(PortRecord* port, uint8_t& b, uint16_t n);
bool ByteReady(PortRecord* port);
bool TransmitReady(PortRecord* port);
uint8_t UpdateLineStatus(PortRecord* port);
uint8_t UpdateModemStatus(PortRecord* port);
void SetHardwareFlow(PortRecord* port, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
uint8_t HardwareFlowState(PortRecord* port);
void SetSoftwareFlow(PortRecord* port, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions);
uint8_t SoftwareFlowState(PortRecord* port);
void AdjustSoftwareFlow(PortRecord* port, uint8_t xonChar, uint8_t xoffChar, bool resume);
void BufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
void FlushBuffers(PortRecord* port, bool input, bool output);

}  // namespace qv::uart
