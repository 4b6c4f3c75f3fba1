/*
 * Turns a driver kind into its operation table, name, failure status and option bits, treating
 * every kind but kFossil as the UART.
 */
#include "comm/port_drivers.h"

#include "comm/fossil_driver.h"
#include "comm/port_record.h"
#include "comm/uart_driver.h"

namespace qv {

void InitPortDrivers() {
  // FOSSIL goes first because the UART installation assigns the whole table; in the reverse order
  // the FOSSIL operations would stay as the default.
  fossil::InstallFossilDriver();
  uart::InitUartDriver();
}

void InstallPortDriver(PortDriver driver) {
  if (driver == PortDriver::kFossil) {
    fossil::InstallFossilDriver();
  } else {
    uart::InstallUartDriver();
  }
}

const char* PortDriverName(PortDriver driver) { return driver == PortDriver::kFossil ? "FOSSIL" : "UART"; }

uint16_t NoPortStatus(PortDriver driver) { return driver == PortDriver::kFossil ? kPortNoFossil : kPortNoUart; }

uint16_t DriverPortOptions(PortDriver driver) { return driver == PortDriver::kFossil ? fossil::kPortOptions : 0; }

void PrepareUartFifos(uint8_t comIndex, uint8_t trigger) {
  const uint16_t base = uart::uartBaseTable[comIndex];
  uart::ClassifyUart(base, false);
  if (!uart::FifoEnabled(base)) uart::SetFifo(base, true, trigger);
}

}  // namespace qv
