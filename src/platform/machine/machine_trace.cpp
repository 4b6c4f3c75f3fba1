/*
 * Turns events of the emulated PC into one-line text records for debugging. Each event method
 * formats its own text in a local buffer and passes it to Emit, which puts a running number and
 * the time of day in front and hands the finished line to the sink. The traced FOSSIL wraps
 * another driver, forwards the call and records the registers from both sides of it. The sequence
 * number is the only state that changes here.
 */
#include "platform/machine/machine_trace.h"

#include <algorithm>
#include <cstdio>

#include "platform/serial_hardware.h"

namespace qv {
namespace {

// The register at offset as the access reaches it: DLAB turns offsets 0 and 1 into the divisor
// latch, and offset 2 is IIR to a read and FCR to a write.
const char* UartRegister(uint8_t offset, bool divisorLatch, bool write) {
  using namespace uart;
  switch (offset) {
    case kRbr: return divisorLatch ? "DLL" : write ? "THR" : "RBR";
    case kIer: return divisorLatch ? "DLM" : "IER";
    case kIir: return write ? "FCR" : "IIR";
    case kLcr: return "LCR";
    case kMcr: return "MCR";
    case kLsr: return "LSR";
    case kMsr: return "MSR";
    default: return "SCR";
  }
}

// What a write to a controller's command port is, by D4 and D3 (and for an OCW2 its end of
// interrupt).
void CommandName(uint8_t value, char* name, size_t size) {
  using namespace pic;
  // The order of the tests matters: with D4 set the byte is an ICW1 whatever its other bits are,
  // so the OCW tests below may assume D4 is clear.
  if (value & kIcw1) {
    std::snprintf(name, size, "ICW1");
  } else if ((value & kCommandKind) == kOcw3) {
    std::snprintf(name, size, "OCW3");
  } else if ((value & (kOcw2Sl | kOcw2Eoi)) == kEoi) {
    // The rotate bit is outside the mask, so a rotating end of interrupt gets the same name as a
    // plain one.
    std::snprintf(name, size, "EOI");
  } else if ((value & (kOcw2Sl | kOcw2Eoi)) == kSpecificEoi) {
    // The low three bits carry the level: 64h gives EOI4.
    std::snprintf(name, size, "EOI%d", value & kOcw2Level);
  } else {
    std::snprintf(name, size, "OCW2");
  }
}

}  // namespace

void MachineTrace::UartAccess(uint16_t base, uint8_t offset, bool divisorLatch, bool write, uint8_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "uart %03X %-3s %s %02X", base + offset, write ? "out" : "in",
                UartRegister(offset, divisorLatch, write), value);
  Emit(text);
}

void MachineTrace::ControllerAccess(uint16_t port, bool write, uint8_t value) {
  char name[8] = "data";  // the mask, or ICW2 to ICW4 during an initialisation
  const bool command = (port & 1) == 0;
  if (command) {
    if (write) {
      CommandName(value, name, sizeof name);
    } else {
      // Seven characters and the terminator fill name exactly; a longer text would be cut.
      std::snprintf(name, sizeof name, "IRR/ISR");
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "pic  %03X %-3s %s %02X", port, write ? "out" : "in", name, value);
  Emit(text);
}

void MachineTrace::IrqLine(uint16_t base, int irq, bool high) {
  char text[64];
  std::snprintf(text, sizeof text, "uart %03X IRQ%d %s", base, irq, high ? "high" : "low");
  Emit(text);
}

void MachineTrace::Interrupt(int irq, uint8_t vector, bool handled) {
  char text[80];
  std::snprintf(text, sizeof text, "int  %02X IRQ%d%s", vector, irq,
                handled ? "" : " without a handler: the BIOS masks and ends it");
  Emit(text);
}

void MachineTrace::Return(uint8_t vector) {
  char text[32];
  std::snprintf(text, sizeof text, "iret %02X", vector);
  Emit(text);
}

void MachineTrace::BiosEndOfInterrupt(int irq) {
  char text[32];
  std::snprintf(text, sizeof text, "bios EOI IRQ%d", irq);
  Emit(text);
}

void MachineTrace::FossilCall(const FossilRegisters& before, const FossilRegisters& after) {
  char text[128];
  std::snprintf(text, sizeof text, "fossil %02X AX=%04X BX=%04X CX=%04X DX=%04X -> AX=%04X BX=%04X CX=%04X DX=%04X",
                before.ah(), before.ax, before.bx, before.cx, before.dx, after.ax, after.bx, after.cx, after.dx);
  Emit(text);
}

void MachineTrace::Emit(std::string_view text) {
  const uint64_t micros = clock_.MicrosSinceMidnight();
  const uint64_t seconds = micros / 1000000;
  char line[192];
  // 3,723,000,004 microseconds print as 01:02:03.000004. The number is raised before use, so the
  // first line is 1. The precision bounds text, which as a string_view need not end in a null.
  const int size = std::snprintf(line, sizeof line, "%08llu %02u:%02u:%02u.%06u %.*s",
                                 static_cast<unsigned long long>(++sequence_), static_cast<unsigned>(seconds / 3600),
                                 static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                                 static_cast<unsigned>(micros % 1000000), static_cast<int>(text.size()), text.data());
  // snprintf returns the length the whole line would have had, so a cut line is clamped to what
  // the buffer holds.
  if (size > 0) sink_.Line(std::string_view(line, std::min<size_t>(static_cast<size_t>(size), sizeof line - 1)));
}

void TracedFossil::Int14(FossilRegisters& registers) {
  // Copied first because the driver answers in the same structure.
  const FossilRegisters before = registers;
  fossil_.Int14(registers);
  trace_.FossilCall(before, registers);
}

}  // namespace qv
