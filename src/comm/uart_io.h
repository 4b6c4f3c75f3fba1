// The UART driver's access to a UART: its registers by offset from the base address, the wait
// for line status bits, and the reads that clear what is pending.
#pragma once
#include <cstdint>

#include "comm/port_record.h"
#include "platform/platform.h"

namespace qv::uart {

// With the bus at hand: a run of accesses (the interrupt handler's, a byte's send) looks the
// bus up once.
inline uint8_t ReadRegister(Serial& bus, uint16_t base, uint8_t offset) {
  return bus.In(static_cast<uint16_t>(base + offset));
}
inline void WriteRegister(Serial& bus, uint16_t base, uint8_t offset, uint8_t value) {
  bus.Out(static_cast<uint16_t>(base + offset), value);
}
inline uint8_t ReadRegister(uint16_t base, uint8_t offset) { return ReadRegister(platform::serial(), base, offset); }
inline void WriteRegister(uint16_t base, uint8_t offset, uint8_t value) {
  WriteRegister(platform::serial(), base, offset, value);
}

// The idle call of a wait for the UART. Never compiled into its caller: the interrupt handler
// compiles in all it calls, and the machine's idle call would bring its whole frame along.
[[gnu::noinline]] inline void IdleForUart() { platform::bios().IdleInt15(); }

// Waits until line status shows all of bits, making the idle call between reads: the waits
// of the driver that have no time limit.
inline void WaitForLineStatus(Serial& bus, uint16_t base, uint8_t bits) {
  while ((ReadRegister(bus, base, kLsr) & bits) != bits) IdleForUart();
}
inline void WaitForLineStatus(uint16_t base, uint8_t bits) { WaitForLineStatus(platform::serial(), base, bits); }

// Reads of LSR, MSR, RBR and IIR: together they clear every pending cause.
inline void DiscardPending(uint16_t base) {
  ReadRegister(base, kLsr);
  ReadRegister(base, kMsr);
  ReadRegister(base, kRbr);
  ReadRegister(base, kIir);
}
// The same, with the line and modem status kept in the port's record.
inline void TakePendingStatus(PortRecord* port) {
  port->lineStatus = ReadRegister(port->baseAddress, kLsr);
  port->modemStatus = ReadRegister(port->baseAddress, kMsr);
  ReadRegister(port->baseAddress, kRbr);
  ReadRegister(port->baseAddress, kIir);
}

}  // namespace qv::uart
