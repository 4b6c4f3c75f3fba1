/*
 * Holds the base, IRQ and vector of each COM port and changes them on request. An open reads these
 * tables, after ChooseCom34Resources has filled in the entry for COM3 or COM4. An explicit
 * SetUartResources for either of those turns that choice off for both.
 */
#include "comm/uart_resources.h"

#include "comm/driver_defaults.h"
#include "comm/port_record.h"
#include "platform/serial_hardware.h"

namespace qv::uart {

std::array<uint16_t, kComPorts> uartBaseTable = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
std::array<uint8_t, kComPorts> uartIrqTable = {4, 3, 4, 3, 3, 3, 3, 3};
std::array<uint8_t, kComPorts> uartVectorTable = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
uint8_t com34Selection = 2;

namespace {

struct ComResources {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
// COM3 and COM4 on a PS/2 and on an AT.
constexpr std::array<ComResources, 2> kPs2Com34 = {{{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}}};
constexpr std::array<ComResources, 2> kAtCom34 = {{{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};

}  // namespace

void ChooseCom34Resources(uint8_t comIndex) {
  bool ps2;
  switch (com34Selection) {
    case 0: ps2 = true; break;
    case 1: ps2 = false; break;
    case 2: ps2 = IsPs2Machine(); break;
    default: return;
  }
  // comIndex must be 2 or 3, since the sets have two entries: 2 takes the first and 3 the second.
  const ComResources& chosen = (ps2 ? kPs2Com34 : kAtCom34)[comIndex - 2];
  uartBaseTable[comIndex] = chosen.base;
  uartIrqTable[comIndex] = chosen.irq;
  uartVectorTable[comIndex] = chosen.vector;
}

// Zero means "not given". IRQ 4 with vector 0 yields vector 0x0C, and vector 0x0B with IRQ 0
// yields IRQ 3. When both are given they are stored as they are, without a check that they match.
void SetUartResources(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector) {
  using namespace pic;
  portStatus = kPortOk;
  if (comIndex >= kComPorts) {
    portStatus = kPortBadArgument;  // no table entry; there is no port to report on
    return;
  }
  if (base != 0) uartBaseTable[comIndex] = base;
  if (irq != 0) {
    uartIrqTable[comIndex] = irq;
    if (vector == 0) {
      uartVectorTable[comIndex] = static_cast<uint8_t>(
          irq < kFirstSecondaryIrq ? kBiosPrimaryVectors + irq : kBiosSecondaryVectors + irq - kFirstSecondaryIrq);
    }
  }
  if (vector != 0) {
    uartVectorTable[comIndex] = vector;
    if (irq == 0) {
      uartIrqTable[comIndex] =
          static_cast<uint8_t>(vector < kBiosPrimaryVectors + 8 ? vector - kBiosPrimaryVectors
                                                                : vector - kBiosSecondaryVectors + kFirstSecondaryIrq);
    }
  }
  // Selection 3 makes the next open leave the tables alone; otherwise it would overwrite the entry
  // just set.
  if (comIndex == 2 || comIndex == 3) com34Selection = 3;
}

}  // namespace qv::uart
