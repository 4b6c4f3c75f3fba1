// The UART driver: runs a serial port by programming an 8250-family UART through its registers
// and serves it by interrupt. Its operation table is kUartOperations; this file has the open,
// the close and the activation, uart_line_control the line settings, uart_service the interrupt
// service and the byte operations, uart_resources the COM port tables and uart_detect the
// detection of the UART kind and its FIFOs.
#pragma once

#include "comm/driver_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_resources.h"

namespace qv::uart {

// The driver's 29 operations.
extern const DriverTable kUartOperations;

// Installs the driver's operations into the table: at start-up, and again when the session port
// is to be driven directly.
void InstallUartDriver(DriverTable& table = driverTable);
// Start-up: installs the driver and frees the eight interrupt slots.
void InitUartDriver();

}  // namespace qv::uart
