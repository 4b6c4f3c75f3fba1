// The UART driver's COM port resources: the I/O base, IRQ and interrupt vector of COM1 to COM8,
// changed by SetUartResources and by the choice of the COM3/COM4 resources at an open, for the
// rest of the run.
#pragma once
#include <array>
#include <cstdint>

namespace qv::uart {

constexpr int kComPorts = 8;

// Indexed by comIndex.
extern std::array<uint16_t, kComPorts> uartBaseTable;
extern std::array<uint8_t, kComPorts> uartIrqTable;
extern std::array<uint8_t, kComPorts> uartVectorTable;
// Chooses the resources of COM3 and COM4 when they are opened: 0 the PS/2 set, 1 the AT set,
// 2 the PS/2 set on a PS/2 machine and the AT set otherwise, 3 (or any other) the tables as they are.
extern uint8_t com34Selection;

// At the open of COM3 or COM4 (comIndex 2 or 3): their table entries as com34Selection chooses.
void ChooseCom34Resources(uint8_t comIndex);

// The driver table's SetUartResources: base 0 keeps the base; irq or vector 0 derives one from
// the other as the BIOS sets the controllers up.
void SetUartResources(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector);

}  // namespace qv::uart
