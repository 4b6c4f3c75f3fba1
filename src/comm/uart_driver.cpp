#include "comm/uart_driver.h"

#include <new>
#include <type_traits>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "comm/uart_service.h"
#include "platform/platform.h"
#include "support/memory.h"

namespace qv::uart {

std::array<uint16_t, kComPorts> uartBaseTable = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
std::array<uint8_t, kComPorts> uartIrqTable = {4, 3, 4, 3, 3, 3, 3, 3};
std::array<uint8_t, kComPorts> uartVectorTable = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
uint8_t com34Selection = 2;

const std::array<const char*, 5> kUartKindNames = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};

namespace {

constexpr uint16_t kMinRing = 10;
constexpr uint16_t kMaxRing = 65521;
constexpr int32_t kMinBaud = 10;
constexpr int32_t kMaxBaud = 115200;
constexpr int kTransmitterPolls = 30000;

// Records and rings live in blocks of the memory policy and are released without destructors.
static_assert(std::is_trivially_destructible_v<PortRecord>);

struct ComResources {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
// COM3 and COM4 on a PS/2 and on an AT.
constexpr std::array<ComResources, 2> kPs2Com34 = {{{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}}};
constexpr std::array<ComResources, 2> kAtCom34 = {{{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};

std::array<bool, kInterruptSlots + 1> slotInUse{};  // slots 1 to 8

// Reads of the status, identification and data registers that clear what is pending.
void DiscardPending(uint16_t base) {
  ReadRegister(base, kLineStatus);
  ReadRegister(base, kModemStatus);
  ReadRegister(base, kDataRegister);
  ReadRegister(base, kInterruptIdent);
}

// Bits that an 8250-family UART always reads as zero.
bool RegistersLookLikeUart(uint16_t base) {
  return (ReadRegister(base, kInterruptEnable) & 0xF0) == 0 && (ReadRegister(base, kInterruptIdent) & 0x30) == 0 &&
         (ReadRegister(base, kModemControl) & 0xE0) == 0;
}

bool InterruptEnableAnswers(uint16_t base) {
  uint8_t saved = ReadRegister(base, kInterruptEnable);
  WriteRegister(base, kInterruptEnable, 0);
  uint8_t back = ReadRegister(base, kInterruptEnable);
  WriteRegister(base, kInterruptEnable, saved);
  return back == 0;
}

bool UartPresent(uint16_t base) { return RegistersLookLikeUart(base) && InterruptEnableAnswers(base); }

// The 8259 mask port and bit of an IRQ; false for IRQs above 15, which have none.
bool IrqMask(uint8_t irq, uint16_t& maskPort, uint8_t& bit) {
  if (irq > 15) return false;
  maskPort = irq < 8 ? kPic1Mask : kPic2Mask;
  bit = static_cast<uint8_t>(1u << (irq & 7));
  return true;
}

void ApplyCom34Selection(uint8_t comIndex) {
  bool ps2;
  switch (com34Selection) {
    case 0: ps2 = true; break;
    case 1: ps2 = false; break;
    case 2: ps2 = IsPs2Machine(); break;
    default: return;
  }
  const ComResources& chosen = (ps2 ? kPs2Com34 : kAtCom34)[comIndex - 2];
  uartBaseTable[comIndex] = chosen.base;
  uartIrqTable[comIndex] = chosen.irq;
  uartVectorTable[comIndex] = chosen.vector;
}

void ReleasePort(PortRecord*& port, uint16_t inSize, uint16_t outSize) {
  ReleaseAndClear(port->inBuffer, inSize);
  ReleaseAndClear(port->outBuffer, outSize);
  ReleaseAndClear(port, sizeof(PortRecord));
}

void FillNewPort(PortRecord& p, uint16_t inSize, uint16_t outSize) {
  p.swFlowOptions = 0;
  p.xoffReceived = p.xoffSent = false;
  p.xonChar = 0x11;
  p.xoffChar = 0x13;
  p.hwFlowOutputs = p.hwWatchedLines = 0;
  p.hwReceiveHeld = false;
  p.txHoldReason = 0;
  p.directBufferAccess = true;
  p.inSize = inSize;
  p.outSize = outSize;
  p.inCount = 0;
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
  p.errorProc = NoErrorHandler;
  p.errorProcData = nullptr;
  p.abortCheck = NeverAbort;
  p.bareStatusCodes = false;
  p.reserved1 = p.reserved2 = 0;
}

}  // namespace

UartKind ClassifyUart(uint16_t base, bool testPresence) {
  if (testPresence && !UartPresent(base)) return kNoUart;
  uint8_t scratch = ReadRegister(base, kScratchRegister);
  WriteRegister(base, kScratchRegister, 0xF0);
  if (ReadRegister(base, kScratchRegister) != 0xF0) return kUart8250B;
  WriteRegister(base, kScratchRegister, scratch);
  uint8_t before = ReadRegister(base, kInterruptIdent);
  WriteRegister(base, kFifoControl, 0xC1);
  uint8_t after = ReadRegister(base, kInterruptIdent);
  if ((before & 0xC0) != 0xC0) {
    WriteRegister(base, kFifoControl, 0x01);
    WriteRegister(base, kFifoControl, 0x00);
  }
  switch (after & 0xC0) {
    case 0xC0: return kUart16550A;
    case 0x80: return kUart16550;
    default: return kUart16450;  // 01 is no 8250-family pattern: no working FIFOs
  }
}

bool FifoEnabled(uint16_t base) { return (ReadRegister(base, kInterruptIdent) & 0xC0) == 0xC0; }

void SetFifo(uint16_t base, bool on, uint8_t level) {
  WriteRegister(base, kFifoControl, 0x01);
  uint8_t value = 0x00;
  if (on) value = level < 4 ? 0x01 : level < 8 ? 0x41 : level < 14 ? 0x81 : 0xC1;
  WriteRegister(base, kFifoControl, value);
}

void SaveUartState(uint16_t base, UartState& state) {
  state.interruptEnable = ReadRegister(base, kInterruptEnable);
  state.modemControl = ReadRegister(base, kModemControl);
  state.lineControl = ReadRegister(base, kLineControl);
  {
    InterruptsDisabled held(platform::serial());
    WriteRegister(base, kLineControl, state.lineControl | 0x80);
    state.divisorLow = ReadRegister(base, kDataRegister);
    state.divisorHigh = ReadRegister(base, kInterruptEnable);
    WriteRegister(base, kLineControl, state.lineControl);
  }
  if (ClassifyUart(base, false) == kUart16550A) state.interruptIdent = ReadRegister(base, kInterruptIdent);
  for (int index = 0; index < kComPorts; ++index) {
    if (uartBaseTable[index] == base) {
      state.vector = platform::serial().GetVector(uartVectorTable[index]);
      break;
    }
  }
}

void RestoreUartState(uint16_t base, const UartState& state) {
  WriteRegister(base, kInterruptEnable, state.interruptEnable);
  WriteRegister(base, kModemControl, state.modemControl);
  {
    InterruptsDisabled held(platform::serial());
    WriteRegister(base, kLineControl, state.lineControl | 0x80);
    WriteRegister(base, kDataRegister, state.divisorLow);
    WriteRegister(base, kInterruptEnable, state.divisorHigh);
    WriteRegister(base, kLineControl, state.lineControl);
  }
  if (ClassifyUart(base, false) == kUart16550A) {
    if ((state.interruptIdent & 0xC0) == 0xC0) {
      SetFifo(base, true, 8);
    } else {
      SetFifo(base, false);
    }
  }
  for (int index = 0; index < kComPorts; ++index) {
    if (uartBaseTable[index] == base) platform::serial().SetVector(uartVectorTable[index], state.vector);
  }
}

void OpenPortKeep(PortRecord*& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
  portStatus = kPortOk;
  port = nullptr;
  if (!InRangeUnsigned(inSize, kMinRing, kMaxRing) || !InRangeUnsigned(outSize, kMinRing, kMaxRing)) {
    portStatus = kPortBadSize;
    return;
  }
  // A COM index outside the tables has no UART to answer.
  if (comIndex >= kComPorts) {
    portStatus = kPortNoUart;
    return;
  }
  void* block = nullptr;
  if (!TryAllocate(block, sizeof(PortRecord))) {
    portStatus = kPortNoMemory;
    return;
  }
  port = new (block) PortRecord{};
  port->outBuffer = nullptr;
  if (!TryAllocate(port->inBuffer, inSize) || !TryAllocate(port->outBuffer, outSize)) {
    portStatus = kPortNoMemory;
    ReleasePort(port, inSize, outSize);
    return;
  }
  if (comIndex == 2 || comIndex == 3) ApplyCom34Selection(comIndex);
  port->baseAddress = uartBaseTable[comIndex];
  port->vectorNumber = uartVectorTable[comIndex];
  port->comIndex = comIndex;
  if (!UartPresent(port->baseAddress)) {
    portStatus = kPortNoUart;
    ReleasePort(port, inSize, outSize);
    return;
  }
  SaveUartState(port->baseAddress, port->savedState);

  int entry = kPortRegistryFirst;
  while (entry <= kPortRegistryLast && portRegistry[entry] != nullptr) ++entry;
  int slot = 1;
  while (slot <= kInterruptSlots && slotInUse[slot]) ++slot;
  if (entry > kPortRegistryLast || slot > kInterruptSlots) {
    portStatus = kPortNoFreeEntry;
    ReleasePort(port, inSize, outSize);
    return;
  }
  slotInUse[slot] = true;
  port->irqSlot = static_cast<uint8_t>(slot);
  port->registryIndex = static_cast<uint8_t>(entry);
  portRegistry[entry] = port;

  FillNewPort(*port, inSize, outSize);
  port->noScratchUart = ClassifyUart(port->baseAddress, false) == kUart8250B;
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  GetLine(port, baud, parity, dataBits, stopBits, true);
  port->lineControl = 0;
  bool dtr, rts;
  GetModem(port, dtr, rts);
  port->irqNumber = uartIrqTable[comIndex];
  DeactivatePort(port, false);
  ActivatePort(port, true);
}

void OpenPort(PortRecord*& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options) {
  OpenPortKeep(port, comIndex, inSize, outSize);
  if (portStatus != kPortOk) return;
  SetLine(port, baud, parity, dataBits, stopBits);
  if (portStatus != kPortOk) {
    DeactivatePort(port, true);
    portRegistry[port->registryIndex] = nullptr;
    slotInUse[port->irqSlot] = false;
    ReleasePort(port, inSize, outSize);
    return;
  }
  port->options = static_cast<uint16_t>(options | (port->options & kOptionSecondController));
  bool raise = (port->options & kOptionRaiseModemOnOpen) != 0;
  SetModem(port, raise, raise);
}

void ClosePort(PortRecord*& port) {
  portStatus = kPortOk;
  if (port == nullptr) return;
  PortRecord* p = port;  // port may be the registry entry itself
  uint16_t base = p->baseAddress;
  DeactivatePort(p, false);
  if ((p->options & kOptionRestoreOnClose) != 0) {
    RestoreUartState(base, p->savedState);
  } else {
    platform::serial().SetVector(p->vectorNumber, p->savedState.vector);
    p->modemControl &= 0xF7;
    WriteRegister(base, kModemControl, p->modemControl);
  }
  if ((p->options & kOptionDropModemOnClose) != 0) WriteRegister(base, kModemControl, 0);
  DiscardPending(base);
  uint8_t entry = p->registryIndex;
  slotInUse[p->irqSlot] = false;
  ReleasePort(p, p->inSize, p->outSize);
  portRegistry[entry] = nullptr;
  port = nullptr;
}

void ActivatePort(PortRecord* port, bool installVector) {
  InterruptsDisabled held(platform::serial());
  uint16_t base = port->baseAddress;
  port->interruptEnable = kInterruptsIdle;
  WriteRegister(base, kInterruptEnable, 0);
  WriteRegister(base, kInterruptEnable, kInterruptsIdle);
  port->lineStatus = ReadRegister(base, kLineStatus);
  port->modemStatus = ReadRegister(base, kModemStatus);
  ReadRegister(base, kDataRegister);
  ReadRegister(base, kInterruptIdent);
  port->irqNumber = uartIrqTable[port->comIndex];
  uint16_t maskPort = 0;
  uint8_t bit = 0;
  bool masked = IrqMask(port->irqNumber, maskPort, bit);
  if (masked && port->irqNumber >= 8) {
    port->options |= kOptionSecondController;
  } else {
    port->options &= static_cast<uint16_t>(~kOptionSecondController);
  }
  if (installVector) platform::serial().SetVector(port->vectorNumber, InterruptEntry(port->irqSlot));
  if (masked) {
    platform::serial().Out(maskPort, platform::serial().In(maskPort) & ~bit);
    if (port->irqNumber >= 8) platform::serial().Out(kPic1Mask, platform::serial().In(kPic1Mask) & 0xFB);
  }
  port->modemControl = ReadRegister(base, kModemControl) | 0x08;
  WriteRegister(base, kModemControl, port->modemControl);
  port->transmitterIdle = true;
  port->txInterruptOn = false;
}

void DeactivatePort(PortRecord* port, bool restoreVector) {
  InterruptsDisabled held(platform::serial());
  uint16_t base = port->baseAddress;
  port->modemControl &= 0xF7;
  WriteRegister(base, kModemControl, port->modemControl);
  WriteRegister(base, kInterruptEnable, 0);
  DiscardPending(base);
  uint16_t maskPort = 0;
  uint8_t bit = 0;
  if (IrqMask(port->irqNumber, maskPort, bit)) platform::serial().Out(maskPort, platform::serial().In(maskPort) | bit);
  if (restoreVector) platform::serial().SetVector(port->vectorNumber, port->savedState.vector);
}

void SetLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  portStatus = kPortOk;
  if (baud != 0 && (baud < kMinBaud || baud > kMaxBaud)) {
    driverTable.ReportError(port, kReportedClass + kPortBadBaud);
    return;
  }
  // Framing the line-control tables have no bits for is refused before anything changes.
  if (parity >= kParityBits.size() || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    driverTable.ReportError(port, kReportedClass + kPortBadArgument);
    return;
  }
  uint16_t base = port->baseAddress;
  if (baud != 0) {
    uint16_t divisor = static_cast<uint16_t>(kMaxBaud / baud);
    InterruptsDisabled held(platform::serial());
    WriteRegister(base, kLineControl, 0x80);
    WriteRegister(base, kDataRegister, static_cast<uint8_t>(divisor & 0xFF));
    WriteRegister(base, kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    WriteRegister(base, kLineControl, port->lineControl);
    port->baudRate = baud;
  }
  port->lineControl = kParityBits[parity] | kDataBits[dataBits - 5] | kStopBits[stopBits - 1];
  WriteRegister(base, kLineControl, port->lineControl);
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
  if (baud != 0) {
    port->lineStatus = ReadRegister(base, kLineStatus);
    port->modemStatus = ReadRegister(base, kModemStatus);
    ReadRegister(base, kDataRegister);
    ReadRegister(base, kInterruptIdent);
  }
}

void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  portStatus = kPortOk;
  if (!fromHardware) {
    baud = port->baudRate;
    parity = port->parity;
    dataBits = port->dataBits;
    stopBits = port->stopBits;
    return;
  }
  uint16_t base = port->baseAddress;
  uint8_t lineControl, low, high;
  {
    InterruptsDisabled held(platform::serial());
    // At most 30,000 reads for the transmitter to empty. Busy reads in the first tick make the
    // idle call, so the line can move on; after that the remaining reads are a short bound.
    Bios& bios = platform::bios();
    uint32_t start = bios.TickCount();
    for (int reads = 0; reads < kTransmitterPolls && (ReadRegister(base, kLineStatus) & 0x40) == 0; ++reads) {
      if (bios.TickCount() == start) bios.IdleInt15();
    }
    lineControl = ReadRegister(base, kLineControl);
    WriteRegister(base, kLineControl, 0x80);
    low = ReadRegister(base, kDataRegister);
    high = ReadRegister(base, kInterruptEnable);
    WriteRegister(base, kLineControl, lineControl);
  }
  uint16_t divisor = static_cast<uint16_t>(high * 256 + low);
  baud = divisor == 0 ? kMaxBaud : kMaxBaud / divisor;
  dataBits = static_cast<uint8_t>((lineControl & 3) + 5);
  stopBits = (lineControl & 0x04) != 0 ? 2 : 1;
  static constexpr std::array<uint8_t, 8> kParityOf = {0, 1, 0, 2, 0, 3, 0, 4};
  parity = kParityOf[(lineControl >> 3) & 7];
  port->baudRate = baud;
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
}

void SetModem(PortRecord* port, bool dtr, bool rts) {
  portStatus = kPortOk;
  port->modemControl = static_cast<uint8_t>(0x08 | (dtr ? 0x01 : 0) | (rts ? 0x02 : 0));
  WriteRegister(port->baseAddress, kModemControl, port->modemControl);
}

void GetModem(PortRecord* port, bool& dtr, bool& rts) {
  port->modemControl = ReadRegister(port->baseAddress, kModemControl);
  dtr = (port->modemControl & 0x01) != 0;
  rts = (port->modemControl & 0x02) != 0;
}

void SavePortState(PortRecord* port, UartState& state) { SaveUartState(port->baseAddress, state); }

void RestorePortState(PortRecord* port, const UartState& state) {
  uint16_t base = port->baseAddress;
  RestoreUartState(base, state);
  port->lineStatus = ReadRegister(base, kLineStatus);
  port->modemStatus = ReadRegister(base, kModemStatus);
  ReadRegister(base, kDataRegister);
  ReadRegister(base, kInterruptIdent);
}

// The break lasts while the NUL byte shifts out.
void SendBreak(PortRecord* port) {
  portStatus = kPortOk;
  uint16_t base = port->baseAddress;
  uint8_t saved = ReadRegister(base, kLineControl);
  InterruptsDisabled held(platform::serial());
  WaitForLineStatus(base, 0x20);
  WriteRegister(base, kDataRegister, 0);
  WaitForLineStatus(base, 0x20);
  WriteRegister(base, kLineControl, saved | 0x40);
  WaitForLineStatus(base, 0x40);
  WriteRegister(base, kLineControl, saved);
}

void SetUartResources(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector) {
  portStatus = kPortOk;
  if (comIndex >= kComPorts) {
    portStatus = kPortBadArgument;  // no table entry; there is no port to report on
    return;
  }
  if (base != 0) uartBaseTable[comIndex] = base;
  if (irq != 0) {
    uartIrqTable[comIndex] = irq;
    if (vector == 0) uartVectorTable[comIndex] = static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
  }
  if (vector != 0) {
    uartVectorTable[comIndex] = vector;
    if (irq == 0) uartIrqTable[comIndex] = static_cast<uint8_t>(vector <= 15 ? vector - 8 : vector - 0x68);
  }
  if (comIndex == 2 || comIndex == 3) com34Selection = 3;
}

void InstallUartDriver(DriverTable& table) {
  table.OpenPort = OpenPort;
  table.OpenPortKeep = OpenPortKeep;
  table.ClosePort = ClosePort;
  table.SetLine = SetLine;
  table.GetLine = GetLine;
  table.SetModem = SetModem;
  table.GetModem = GetModem;
  table.GetByte = GetByte;
  table.PeekByte = PeekByte;
  table.PutByte = PutByte;
  table.StartTransmitter = StartTransmitter;
  table.ByteReady = ByteReady;
  table.TransmitReady = TransmitReady;
  table.SendBreak = SendBreak;
  table.ActivatePort = ActivatePort;
  table.DeactivatePort = DeactivatePort;
  table.SavePortState = SavePortState;
  table.RestorePortState = RestorePortState;
  table.ReportError = ReportPortError;
  table.UpdateLineStatus = UpdateLineStatus;
  table.UpdateModemStatus = UpdateModemStatus;
  table.SetHardwareFlow = SetHardwareFlow;
  table.HardwareFlowState = HardwareFlowState;
  table.SetSoftwareFlow = SetSoftwareFlow;
  table.SoftwareFlowState = SoftwareFlowState;
  table.AdjustSoftwareFlow = AdjustSoftwareFlow;
  table.BufferStatus = BufferStatus;
  table.FlushBuffers = FlushBuffers;
  table.SetUartResources = SetUartResources;
}

void InitUartDriver() {
  InstallUartDriver(driverTable);
  slotInUse.fill(false);
}

}  // namespace qv::uart
