// The UART driver, set-up and line control: it runs a serial port by programming an
// 8250-family UART through its registers and serves it by interrupt (uart_service.h). It owns
// the COM port tables, the detection of the UART kind, the FIFO set-up and the eight interrupt
// entry points.
#pragma once
#include <array>
#include <cstdint>

#include "comm/driver_table.h"
#include "comm/port_record.h"
#include "platform/platform.h"

namespace qv::uart {

// Register offsets from the base address.
constexpr uint16_t kDataRegister = 0;     // received byte / byte to send / divisor low
constexpr uint16_t kInterruptEnable = 1;  // divisor high while the divisor latch is on
constexpr uint16_t kInterruptIdent = 2;   // read; FIFO control when written
constexpr uint16_t kFifoControl = 2;
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;
constexpr uint16_t kScratchRegister = 7;

// Interrupt enable values: received data, line status and modem status; and with transmit empty.
constexpr uint8_t kInterruptsIdle = 0x0D;
constexpr uint8_t kInterruptsSending = 0x0F;

// The 8259 interrupt controllers.
constexpr uint16_t kPic1Command = 0x20;
constexpr uint16_t kPic1Mask = 0x21;
constexpr uint16_t kPic2Command = 0xA0;
constexpr uint16_t kPic2Mask = 0xA1;

constexpr int kComPorts = 8;
constexpr int kInterruptSlots = 8;

// The resources of COM1 to COM8, indexed by comIndex; changed by SetUartResources and by the
// COM3/COM4 selection for the rest of the run.
extern std::array<uint16_t, kComPorts> uartBaseTable;
extern std::array<uint8_t, kComPorts> uartIrqTable;
extern std::array<uint8_t, kComPorts> uartVectorTable;
// Chooses the resources of COM3 and COM4 when they are opened: 0 the PS/2 set, 1 the AT set,
// 2 the PS/2 set on a PS/2 machine and the AT set otherwise, 3 (or any other) the tables as they are.
extern uint8_t com34Selection;

// Line control bits by parity (0 None .. 4 Space), data bits (5..8) and stop bits (1, 2).
constexpr std::array<uint8_t, 5> kParityBits = {0x00, 0x08, 0x18, 0x28, 0x38};
constexpr std::array<uint8_t, 4> kDataBits = {0x00, 0x01, 0x02, 0x03};
constexpr std::array<uint8_t, 2> kStopBits = {0x00, 0x04};

// UART kinds, the answers of ClassifyUart.
enum UartKind : uint8_t {
  kNoUart = 0,      // "No UART"
  kUart8250B = 1,   // "8250B": no scratch register
  kUart16450 = 2,   // "8250A/16450": scratch register, no FIFOs
  kUart16550 = 3,   // "16550": FIFOs that do not come on fully
  kUart16550A = 4,  // "16550A": working FIFOs
};
extern const std::array<const char*, 5> kUartKindNames;

// The UART's register at base + offset.
inline uint8_t ReadRegister(uint16_t base, uint16_t offset) {
  return platform::serial().In(static_cast<uint16_t>(base + offset));
}
inline void WriteRegister(uint16_t base, uint16_t offset, uint8_t value) {
  platform::serial().Out(static_cast<uint16_t>(base + offset), value);
}

UartKind ClassifyUart(uint16_t base, bool testPresence);
bool FifoEnabled(uint16_t base);
void SetFifo(uint16_t base, bool on, uint8_t level = 0);
void SaveUartState(uint16_t base, UartState& state);
void RestoreUartState(uint16_t base, const UartState& state);

// The driver's operations for the table slots of this half.
void OpenPort(PortRecord*& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options);
void OpenPortKeep(PortRecord*& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
void ClosePort(PortRecord*& port);
void ActivatePort(PortRecord* port, bool installVector);
void DeactivatePort(PortRecord* port, bool restoreVector);
void SetLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits, bool fromHardware);
void SetModem(PortRecord* port, bool dtr, bool rts);
void GetModem(PortRecord* port, bool& dtr, bool& rts);
void SavePortState(PortRecord* port, UartState& state);
void RestorePortState(PortRecord* port, const UartState& state);
void SendBreak(PortRecord* port);
void SetUartResources(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector);

// Writes the driver's 29 operations into the table: at start-up, and again when the session
// port is to be driven directly.
void InstallUartDriver(DriverTable& table = driverTable);
// Start-up: installs the driver and frees the eight interrupt slots.
void InitUartDriver();

// Waits until line status shows all of bits, making the idle call between reads: the waits
// of the driver that have no time limit. Inline: every byte sent under interrupt comes here.
inline void WaitForLineStatus(uint16_t base, uint8_t bits) {
  while ((ReadRegister(base, kLineStatus) & bits) != bits) platform::bios().IdleInt15();
}

}  // namespace qv::uart
