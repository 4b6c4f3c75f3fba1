// The UART driver's detection: whether an 8250-family UART is at an address, which kind it is,
// and the state of its FIFOs.
#pragma once
#include <array>
#include <cstdint>

#include "platform/serial_hardware.h"

namespace qv::uart {

// Registers that read as an 8250-family UART's, and an interrupt enable register that takes 0.
bool UartPresent(uint16_t base);
// The kind by the scratch register and the FIFOs, which it leaves as they were; with
// testPresence, UartKind::kNone where UartPresent is false.
UartKind ClassifyUart(uint16_t base, bool testPresence);
// The kinds' names, indexed by UartKind.
extern const std::array<const char*, 5> kUartKindNames;

// Whether the FIFOs are on and working.
bool FifoEnabled(uint16_t base);
// FIFOs on with the receive trigger of level (1, 4, 8 or 14; the next lower one for a level in
// between), or off.
void SetFifo(uint16_t base, bool on, uint8_t level = 0);

}  // namespace qv::uart
