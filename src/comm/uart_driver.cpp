/*
 * Opens, activates, deactivates and closes UART ports, and gathers these and the line, byte and
 * flow operations into one driver table. An open takes memory, images the UART as found, claims an
 * interrupt slot and a registry entry, fills the record, then quiets the port before hooking its
 * vector and enabling its interrupts. A close quiets the port again, puts back the vector or the
 * whole image, and gives up what the open took. The slot table and the port registry are shared by
 * all ports. An open leaves its result in portStatus, which must be tested before the port is
 * used.
 */
#include "comm/uart_driver.h"

#include <new>
#include <type_traits>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "comm/uart_io.h"
#include "comm/uart_line_control.h"
#include "comm/uart_service.h"
#include "platform/platform.h"
#include "support/memory.h"

namespace qv::uart {
namespace {

constexpr uint16_t kMinRing = 10;
constexpr uint16_t kMaxRing = 65521;

// Records and rings live in blocks of the memory policy and are released without destructors.
static_assert(std::is_trivially_destructible_v<PortRecord>);

std::array<bool, kInterruptSlots + 1> slotInUse{};  // slots 1 to 8

void ClosePort(PortRecord*& port);
void ActivatePort(PortRecord* port, bool installVector);
void DeactivatePort(PortRecord* port, bool restoreVector);

// The 8259 data port and bit of an IRQ; false for IRQs above 15, which have none.
bool IrqMask(uint8_t irq, uint16_t& maskPort, uint8_t& bit) {
  // The false return leaves maskPort and bit unset, so callers touch the 8259 only on true. IRQ 4
  // selects the primary controller's data port, IRQ 10 the secondary's.
  if (irq > 15) return false;
  maskPort = irq < pic::kFirstSecondaryIrq ? pic::kPrimaryData : pic::kSecondaryData;
  bit = pic::IrqBit(irq);
  return true;
}

void SaveUartState(uint16_t base, UartState& state) {
  state.interruptEnable = ReadRegister(base, kIer);
  state.modemControl = ReadRegister(base, kMcr);
  state.lineControl = ReadRegister(base, kLcr);
  {
    // With DLAB set, the divisor latch takes the place of the data and interrupt enable registers,
    // so an interrupt handler running now would read a divisor byte as received data. Interrupts
    // stay off until the line control is back.
    InterruptsDisabled held(platform::serial());
    WriteRegister(base, kLcr, state.lineControl | kLcrDlab);
    state.divisorLow = ReadRegister(base, kDll);
    state.divisorHigh = ReadRegister(base, kDlm);
    WriteRegister(base, kLcr, state.lineControl);
  }
  if (ClassifyUart(base, false) == UartKind::k16550A) state.interruptIdent = ReadRegister(base, kIir);
  // The vector is found through the base address; a base that is in no table entry leaves
  // state.vector as it was.
  for (int index = 0; index < kComPorts; ++index) {
    if (uartBaseTable[index] == base) {
      state.vector = platform::serial().GetVector(uartVectorTable[index]);
      break;
    }
  }
}

void RestoreUartState(uint16_t base, const UartState& state) {
  WriteRegister(base, kIer, state.interruptEnable);
  WriteRegister(base, kMcr, state.modemControl);
  {
    InterruptsDisabled held(platform::serial());
    WriteRegister(base, kLcr, state.lineControl | kLcrDlab);
    WriteRegister(base, kDll, state.divisorLow);
    WriteRegister(base, kDlm, state.divisorHigh);
    WriteRegister(base, kLcr, state.lineControl);
  }
  if (ClassifyUart(base, false) == UartKind::k16550A) {
    if ((state.interruptIdent & kIirFifoMask) == kIirFifoEnabled) {
      // The identification register tells whether the FIFOs were on but not at which trigger
      // level, so they come back at level 8 whatever they had before.
      SetFifo(base, true, 8);
    } else {
      SetFifo(base, false);
    }
  }
  for (int index = 0; index < kComPorts; ++index) {
    if (uartBaseTable[index] == base) platform::serial().SetVector(uartVectorTable[index], state.vector);
  }
}

// The sizes are parameters because a failed open gets here before FillNewPort has stored them,
// while the record's own inSize and outSize are still 0.
void ReleaseRecord(PortRecord*& port, uint16_t inSize, uint16_t outSize) {
  ReleaseAndClear(port->inBuffer, inSize);
  ReleaseAndClear(port->outBuffer, outSize);
  ReleaseAndClear(port, sizeof(PortRecord));
}

// Gives back what an open took: the interrupt slot, the registry entry, the record and its
// rings. port may be the registry entry itself.
void Release(PortRecord*& port) {
  PortRecord* p = port;
  // The entry number must be read before the record's memory is released, as it is needed
  // afterwards to null the registry entry.
  uint8_t entry = p->registryIndex;
  slotInUse[p->irqSlot] = false;
  ReleaseRecord(p, p->inSize, p->outSize);
  portRegistry[entry] = nullptr;
  port = nullptr;
}

// The steps of an open that can fail, in order. A record it took is left in port, with what it
// holds, for the one release in OpenPortKeep.
uint16_t TakePort(PortRecord*& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
  // Sizes are checked before anything is allocated, so a ring of 5 bytes gives 8901 and port stays
  // null.
  if (!InRangeUnsigned(inSize, kMinRing, kMaxRing) || !InRangeUnsigned(outSize, kMinRing, kMaxRing)) {
    return kPortBadSize;
  }
  if (comIndex >= kComPorts) return kPortNoUart;  // outside the tables: no UART there
  void* block = nullptr;
  if (!TryAllocate(block, sizeof(PortRecord))) return kPortNoMemory;
  port = new (block) PortRecord{};
  if (!TryAllocate(port->inBuffer, inSize) || !TryAllocate(port->outBuffer, outSize)) return kPortNoMemory;
  // This comes before the tables are read, so that the record takes the base and vector in force
  // after the choice.
  if (comIndex == 2 || comIndex == 3) ChooseCom34Resources(comIndex);
  port->baseAddress = uartBaseTable[comIndex];
  port->vectorNumber = uartVectorTable[comIndex];
  port->comIndex = comIndex;
  if (!UartPresent(port->baseAddress)) return kPortNoUart;
  SaveUartState(port->baseAddress, port->savedState);

  // The lowest free entry and slot are both found before either is claimed, so running out of one
  // leaves nothing to undo in the other. With only slots 1 and 3 in use, the next open gets slot
  // 2.
  int entry = kPortRegistryFirst;
  while (entry <= kPortRegistryLast && portRegistry[entry] != nullptr) ++entry;
  int slot = 1;
  while (slot <= kInterruptSlots && slotInUse[slot]) ++slot;
  if (entry > kPortRegistryLast || slot > kInterruptSlots) return kPortNoFreeEntry;
  slotInUse[slot] = true;
  port->irqSlot = static_cast<uint8_t>(slot);
  port->registryIndex = static_cast<uint8_t>(entry);
  portRegistry[entry] = port;
  return kPortOk;
}

void FillNewPort(PortRecord& p, uint16_t inSize, uint16_t outSize) {
  p.swFlowOptions = 0;
  p.xoffReceived = p.xoffSent = false;
  p.xonChar = kXon;
  p.xoffChar = kXoff;
  p.hwFlowOutputs = p.hwWatchedLines = 0;
  p.hwReceiveHeld = false;
  p.txHoldReason = kTxNotHeld;
  p.directBufferAccess = true;
  p.inSize = inSize;
  p.outSize = outSize;
  p.inCount = 0;
  // Head and tail meet both in an empty ring and in a full one; the count tells the two apart and
  // so must start at 0 along with them.
  p.inHead = p.inTail = p.inBuffer;
  p.inEnd = p.inBuffer + inSize;
  p.outCount = 0;
  p.outHead = p.outTail = p.outBuffer;
  p.outEnd = p.outBuffer + outSize;
  p.statusBufferInUse = false;
  p.options = kDefaultPortOptions;
  p.breakReceived = false;
  p.transmitterIdle = true;
  p.outputBuffered = true;
  p.txInterruptOn = false;
  p.lostCount = 0;
  p.closeProc = ClosePort;
  // The slot holds NoErrorHandler and not null because that is the handler ReportPortError knows
  // to leave uncalled.
  p.errorProc = NoErrorHandler;
  p.errorProcData = nullptr;
  p.abortCheck = NeverAbort;
  p.bareStatusCodes = false;
  p.reserved1 = p.reserved2 = 0;
}

void OpenPortKeep(PortRecord*& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
  port = nullptr;
  portStatus = TakePort(port, comIndex, inSize, outSize);
  if (portStatus != kPortOk) {
    // A failing TakePort has claimed no slot or registry entry yet, so releasing the record and
    // its rings is enough here; Release would also write to those tables.
    if (port != nullptr) ReleaseRecord(port, inSize, outSize);
    return;
  }
  FillNewPort(*port, inSize, outSize);
  port->noScratchUart = ClassifyUart(port->baseAddress, false) == UartKind::k8250;
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  GetLine(port, baud, parity, dataBits, stopBits, true);
  port->lineControl = 0;
  bool dtr, rts;
  GetModem(port, dtr, rts);
  // DeactivatePort masks the IRQ named in the record, so the number must be set first; the
  // record's initial 0 would mask IRQ 0, the system timer.
  port->irqNumber = uartIrqTable[comIndex];
  // The vector is left alone here, as it has not been hooked yet; ActivatePort then replaces it
  // while the port's IRQ is masked at the 8259.
  DeactivatePort(port, false);
  ActivatePort(port, true);
}

void OpenPort(PortRecord*& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options) {
  OpenPortKeep(port, comIndex, inSize, outSize);
  if (portStatus != kPortOk) return;
  SetLine(port, baud, parity, dataBits, stopBits);
  if (portStatus != kPortOk) {
    // By now the port is active, so its interrupts must be stopped and the found vector put back
    // before Release frees the record and the slot.
    DeactivatePort(port, true);
    Release(port);
    return;
  }
  // The caller's options replace the defaults, but the controller bit that ActivatePort worked out
  // is carried over: 0x0077 becomes 0x1077 for a port on IRQ 10 and stays 0x0077 on IRQ 4.
  port->options = static_cast<uint16_t>(options | (port->options & kOptionSecondaryController));
  bool raise = (port->options & kOptionRaiseModemOnOpen) != 0;
  SetModem(port, raise, raise);
}

void ClosePort(PortRecord*& port) {
  portStatus = kPortOk;
  if (port == nullptr) return;
  PortRecord* p = port;  // port may be the registry entry itself
  uint16_t base = p->baseAddress;
  // The vector is not restored in this call because both branches below deal with it themselves.
  DeactivatePort(p, false);
  if ((p->options & kOptionRestoreOnClose) != 0) {
    RestoreUartState(base, p->savedState);
  } else {
    // Without the restore option just the vector goes back and OUT2 goes off; the line settings
    // and FIFOs are left as the port last had them.
    platform::serial().SetVector(p->vectorNumber, p->savedState.vector);
    p->modemControl &= static_cast<uint8_t>(~kMcrOut2);
    WriteRegister(base, kMcr, p->modemControl);
  }
  // This has to follow the restore, which writes the saved modem control. The default options
  // 0x0077 contain both bits, so the old line settings return but DTR and RTS still end up off.
  if ((p->options & kOptionDropModemOnClose) != 0) WriteRegister(base, kMcr, 0);
  DiscardPending(base);
  Release(port);
}

void ActivatePort(PortRecord* port, bool installVector) {
  Serial& serial = platform::serial();
  InterruptsDisabled held(serial);
  uint16_t base = port->baseAddress;
  port->interruptEnable = kInterruptsIdle;
  WriteRegister(base, kIer, 0);
  WriteRegister(base, kIer, kInterruptsIdle);
  TakePendingStatus(port);
  port->irqNumber = uartIrqTable[port->comIndex];
  uint16_t maskPort = 0;
  uint8_t bit = 0;
  bool masked = IrqMask(port->irqNumber, maskPort, bit);
  const bool secondary = port->irqNumber >= pic::kFirstSecondaryIrq;
  // The bit is worked out afresh on each activation. IRQ 16 would pass the secondary comparison,
  // but it has no mask bit, so it is recorded as not secondary.
  if (masked && secondary) {
    port->options |= kOptionSecondaryController;
  } else {
    port->options &= static_cast<uint16_t>(~kOptionSecondaryController);
  }
  if (installVector) serial.SetVector(port->vectorNumber, InterruptEntry(port->irqSlot));
  if (masked) {
    serial.Out(maskPort, serial.In(maskPort) & ~bit);
    // A secondary IRQ reaches the processor through the primary controller's cascade input, so
    // that must be unmasked as well or no interrupt would arrive.
    if (secondary) serial.Out(pic::kPrimaryData, serial.In(pic::kPrimaryData) & ~pic::IrqBit(pic::kCascadeIrq));
  }
  // On a PC, OUT2 gates the UART's interrupt line to the bus. Starting from the register's present
  // value keeps DTR and RTS at their current levels.
  port->modemControl = ReadRegister(base, kMcr) | kMcrOut2;
  WriteRegister(base, kMcr, port->modemControl);
  port->transmitterIdle = true;
  port->txInterruptOn = false;
}

void DeactivatePort(PortRecord* port, bool restoreVector) {
  Serial& serial = platform::serial();
  InterruptsDisabled held(serial);
  uint16_t base = port->baseAddress;
  port->modemControl &= static_cast<uint8_t>(~kMcrOut2);
  WriteRegister(base, kMcr, port->modemControl);
  WriteRegister(base, kIer, 0);
  DiscardPending(base);
  uint16_t maskPort = 0;
  uint8_t bit = 0;
  // Only the port's own bit is masked; the cascade input stays open, since other devices on the
  // secondary controller depend on it.
  if (IrqMask(port->irqNumber, maskPort, bit)) serial.Out(maskPort, serial.In(maskPort) | bit);
  if (restoreVector) serial.SetVector(port->vectorNumber, port->savedState.vector);
}

// The image goes to the caller's state and leaves savedState alone, so a later close still
// restores what the open found.
void SavePortState(PortRecord* port, UartState& state) { SaveUartState(port->baseAddress, state); }

void RestorePortState(PortRecord* port, const UartState& state) {
  RestoreUartState(port->baseAddress, state);
  TakePendingStatus(port);
}

}  // namespace

// The operations of this file, of uart_line_control, uart_service and uart_resources.
constexpr DriverTable kUartOperations = {
    .OpenPort = OpenPort,
    .OpenPortKeep = OpenPortKeep,
    .ClosePort = ClosePort,
    .SetLine = SetLine,
    .GetLine = GetLine,
    .SetModem = SetModem,
    .GetModem = GetModem,
    .GetByte = GetByte,
    .PeekByte = PeekByte,
    .PutByte = PutByte,
    .StartTransmitter = StartTransmitter,
    .ByteReady = ByteReady,
    .TransmitReady = TransmitReady,
    .SendBreak = SendBreak,
    .ActivatePort = ActivatePort,
    .DeactivatePort = DeactivatePort,
    .SavePortState = SavePortState,
    .RestorePortState = RestorePortState,
    .ReportError = ReportPortError,
    .UpdateLineStatus = UpdateLineStatus,
    .UpdateModemStatus = UpdateModemStatus,
    .SetHardwareFlow = SetHardwareFlow,
    .HardwareFlowState = HardwareFlowState,
    .SetSoftwareFlow = SetSoftwareFlow,
    .SoftwareFlowState = SoftwareFlowState,
    .AdjustSoftwareFlow = AdjustSoftwareFlow,
    .BufferStatus = BufferStatus,
    .FlushBuffers = FlushBuffers,
    .SetUartResources = SetUartResources,
};

// The assignment covers every slot, StartTransmitter included, so no operation of a previously
// installed driver remains.
void InstallUartDriver(DriverTable& table) { table = kUartOperations; }

// No UART port may be open at this point: its slot would be marked free and handed to the next
// open, leaving two ports on one interrupt entry.
void InitUartDriver() {
  InstallUartDriver(driverTable);
  slotInUse.fill(false);
}

}  // namespace qv::uart
