#include "comm/fossil_driver.h"

#include <iterator>
#include <new>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "platform/platform.h"
#include "support/memory.h"

namespace qv::fossil {

FossilRegisters fossilRegisters;

namespace {

// Interrupt 14h functions.
constexpr uint8_t kSetLine = 0x00;
constexpr uint8_t kSendWait = 0x01;
constexpr uint8_t kReceiveWait = 0x02;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kInitialise = 0x04;
constexpr uint8_t kDeinitialise = 0x05;
constexpr uint8_t kDtr = 0x06;
constexpr uint8_t kPurgeOutput = 0x09;
constexpr uint8_t kPurgeInput = 0x0A;
constexpr uint8_t kSendNoWait = 0x0B;
constexpr uint8_t kPeek = 0x0C;
constexpr uint8_t kFlowControl = 0x0F;
constexpr uint8_t kDriverInfo = 0x1B;

// Function 0Fh bits.
constexpr uint8_t kFlowControlObeyXoff = 0x01;
constexpr uint8_t kFlowControlCtsRts = 0x02;
constexpr uint8_t kFlowControlSendXoff = 0x08;

// The line parameter byte of function 00h: the baud code in bits 7-5, the parity in bits 4-3,
// two stop bits in bit 2, the data bits less 5 in bits 1-0.
constexpr int kParamsBaudShift = 5;
constexpr int kParamsParityShift = 3;
constexpr uint8_t kParamsTwoStopBits = 0x04;
constexpr uint8_t kParamsDataBits = 0x03;
// The parity field by parity (0 None, 1 Odd, 2 Even); mark and space have none.
constexpr uint8_t kParamsParity[] = {0x00, 0x01, 0x03};

// The status of functions 00h, 01h and 03h: AH the line status and AL the modem status, in the
// layout of a UART's LSR and MSR.
// Function 02h after a time-out: AH with bits 0-2 set (and bit 7).
constexpr uint8_t kReceiveTimedOut = 0x07;
// Function 0Ch with nothing waiting: AX FFFFh.
constexpr uint8_t kNothingToPeek = 0xFF;
// PortRecord::hwFlowOutputs of a port with CTS/RTS flow control on.
constexpr uint8_t kHardwareFlowOn = 1;

// The driver information area the door offers, and the fields it reads.
constexpr uint16_t kInfoArea = 21;
constexpr int kInfoInSize = 8;
constexpr int kInfoInFree = 10;
constexpr int kInfoOutSize = 12;
constexpr int kInfoOutFree = 14;
constexpr int kInfoSpeed = 18;

constexpr uint16_t kReported = kReportedClass;

// Loads AH, AL and DX, issues interrupt 14h; the registers it returns stay in fossilRegisters.
void Call(const PortRecord* port, uint8_t function, uint8_t al = 0) {
  fossilRegisters.ax = static_cast<uint16_t>((function << 8) | al);
  fossilRegisters.dx = port->comIndex;
  platform::fossil().Int14(fossilRegisters);
}

struct DriverInfo {
  std::array<uint8_t, kInfoArea> bytes;
  uint16_t Word(int offset) const { return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)); }
};

// Function 1Bh into an area filled with 0xFF first, so fields the driver leaves out read as 0xFF.
DriverInfo FetchDriverInfo(const PortRecord* port) {
  DriverInfo info;
  info.bytes.fill(0xFF);
  fossilRegisters.cx = kInfoArea;
  fossilRegisters.esdi = info.bytes.data();
  Call(port, kDriverInfo);
  fossilRegisters.esdi = nullptr;
  return info;
}

// Function 03h: AL is the modem status, AH the line status.
void ReadStatus(PortRecord* port) {
  Call(port, kStatus);
  port->modemStatus = fossilRegisters.al();
  port->lineStatus = fossilRegisters.ah();
}

// Function 0Fh bits of a set of XON/XOFF options.
uint8_t SoftwareFlowBits(uint8_t options) {
  uint8_t bits = 0;
  if ((options & kSoftwareFlowObey) != 0) bits |= kFlowControlObeyXoff;
  if ((options & kSoftwareFlowSend) != 0) bits |= kFlowControlSendXoff;
  return bits;
}

// The baud code of a rate (div 10), or -1 when the rate has none.
int BaudCode(int32_t baud) {
  for (int code = 0; code < static_cast<int>(kBaudCodes.size()); ++code) {
    if (baud / 10 == kBaudCodes[code] / 10) return code;
  }
  return -1;
}

void ReleaseRecord(PortRecord*& port) {
  PortRecord* record = port;  // port may be the registry entry itself (CloseAllPorts)
  int entry = record->registryIndex;
  if (entry >= kFirstFossilEntry && entry <= kPortRegistryLast && portRegistry[entry] == record) {
    portRegistry[entry] = nullptr;
  }
  port = nullptr;
  record->~PortRecord();
  ReleaseAndClear(record, sizeof(PortRecord));
}

void ClosePort(PortRecord*& port);
void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits, bool fromHardware);
void SetLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);

void NotSupported(PortRecord* port) { ReportPortError(port, kReported + kPortNotSupported); }

void SendBreak(PortRecord* port) { NotSupported(port); }
void AdjustSoftwareFlow(PortRecord* port, uint8_t, uint8_t, bool) { NotSupported(port); }
void SetUartResources(uint8_t, uint16_t, uint8_t, uint8_t) { portStatus = kReported + kPortNotSupported; }
void ActivatePort(PortRecord*, bool) {}
void DeactivatePort(PortRecord*, bool) {}
void SavePortState(PortRecord*, UartState&) {}
void RestorePortState(PortRecord*, const UartState&) {}

// The steps of an open that can fail once the resident driver is there. A record it took is
// left in record for the one release in OpenPortKeep.
uint16_t TakeRecord(PortRecord*& record) {
  if (!TryAllocate(record, sizeof(PortRecord))) return kPortNoMemory;
  new (record) PortRecord{};
  int entry = kFirstFossilEntry;
  while (entry <= kPortRegistryLast && portRegistry[entry] != nullptr) ++entry;
  if (entry > kPortRegistryLast) return kPortNoFreeEntry;
  portRegistry[entry] = record;
  record->registryIndex = static_cast<uint8_t>(entry);
  return kPortOk;
}

void OpenPortKeep(PortRecord*& port, uint8_t comIndex, uint16_t, uint16_t) {
  portStatus = kPortOk;
  fossilRegisters.ax = static_cast<uint16_t>(kInitialise << 8);
  fossilRegisters.bx = 0;
  fossilRegisters.dx = comIndex;
  platform::fossil().Int14(fossilRegisters);
  if (fossilRegisters.ax != kSignature) {
    portStatus = kPortNoFossil;  // nothing taken, and port as it was
    return;
  }
  PortRecord* record = nullptr;
  portStatus = TakeRecord(record);
  if (portStatus != kPortOk) {
    if (record != nullptr) ReleaseRecord(record);
    port = nullptr;
    return;
  }
  record->comIndex = comIndex;
  record->options = kDefaultPortOptions | kPortOptions;
  record->inSize = 0xFFFF;
  record->outSize = 0xFFFF;
  record->transmitterIdle = true;
  record->closeProc = ClosePort;
  record->errorProc = NoErrorHandler;
  record->abortCheck = NeverAbort;
  GetLine(record, record->baudRate, record->parity, record->dataBits, record->stopBits, true);
  port = record;
}

void OpenPort(PortRecord*& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options) {
  OpenPortKeep(port, comIndex, inSize, outSize);
  if (portStatus != kPortOk) return;
  SetLine(port, baud, parity, dataBits, stopBits);
  if (portStatus != kPortOk) {
    ReleaseRecord(port);
    return;
  }
  port->options = options;
}

void ClosePort(PortRecord*& port) {
  if (port == nullptr) return;
  portStatus = kPortOk;
  Call(port, kDeinitialise);
  ReleaseRecord(port);
}

void SetLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  portStatus = kPortOk;
  int code = BaudCode(baud == 0 ? port->baudRate : baud);
  if (code < 0) {
    ReportPortError(port, kPortBadBaud);
    return;
  }
  if (parity >= std::size(kParamsParity)) {
    ReportPortError(port, kPortBadParity);
    return;
  }
  uint8_t params =
      static_cast<uint8_t>((code << kParamsBaudShift) | (kParamsParity[parity] << kParamsParityShift) |
                           (((stopBits - 1) & 1) != 0 ? kParamsTwoStopBits : 0) | ((dataBits - 5) & kParamsDataBits));
  uint16_t before = params;  // AH 0, AL the parameter byte
  Call(port, kSetLine, params);
  if (fossilRegisters.ax == before) {
    ReportPortError(port, kPortLineRefused);
    return;
  }
  if (baud != 0) port->baudRate = baud;
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
}

void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  if (!fromHardware) return RecordedLine(*port, baud, parity, dataBits, stopBits);
  DriverInfo info = FetchDriverInfo(port);
  baud = kBaudCodes[info.bytes[kInfoSpeed] >> kParamsBaudShift];
  parity = 0;  // the driver does not report framing
  dataBits = 8;
  stopBits = 1;
}

void SetModem(PortRecord* port, bool dtr, bool rts) {
  portStatus = kPortOk;
  Call(port, kDtr, dtr ? 1 : 0);
  port->modemControl = static_cast<uint8_t>((dtr ? uart::kMcrDtr : 0) | (rts ? uart::kMcrRts : 0));  // RTS only kept
}

void GetModem(PortRecord* port, bool& dtr, bool& rts) {
  dtr = true;
  rts = true;
  NotSupported(port);
}

uint8_t UpdateLineStatus(PortRecord* port) {
  ReadStatus(port);
  return port->lineStatus;
}

uint8_t UpdateModemStatus(PortRecord* port) {
  ReadStatus(port);
  return port->modemStatus;
}

bool ByteReady(PortRecord* port) { return (UpdateLineStatus(port) & uart::kLsrDr) != 0; }

bool TransmitReady(PortRecord* port) { return (UpdateLineStatus(port) & uart::kLsrThre) != 0; }

void GetByte(PortRecord* port, uint8_t& b) {
  portStatus = kPortOk;
  if (!ByteReady(port)) {
    ReportPortError(port, kReported + kPortNoByte);
    return;
  }
  Call(port, kReceiveWait);
  if ((fossilRegisters.ah() & kReceiveTimedOut) == kReceiveTimedOut) {
    b = 0xFF;
    ReportPortError(port, kReported + kPortTimeout);
    return;
  }
  b = fossilRegisters.al();
  port->lineStatus = fossilRegisters.ah();
}

void PeekByte(PortRecord* port, uint8_t& b, uint16_t n) {
  portStatus = kPortOk;
  if (n != 1) {
    b = 0xFF;
    ReportPortError(port, kReported + kPortBadArgument);
    return;
  }
  Call(port, kPeek);
  if (fossilRegisters.ah() == kNothingToPeek) {
    ReportPortError(port, kReported + kPortNoByte);
    return;
  }
  b = fossilRegisters.al();
}

void PutByte(PortRecord* port, uint8_t b) {
  portStatus = kPortOk;
  if ((port->options & kOptionFossilWaitSend) != 0) {
    Call(port, kSendWait, b);
    port->modemStatus = fossilRegisters.al();
    port->lineStatus = fossilRegisters.ah();
    return;
  }
  Call(port, kSendNoWait, b);
  if (fossilRegisters.ax == 0) ReportPortError(port, kReported + kPortBufferFull);
}

void SetHardwareFlow(PortRecord* port, bool enable, uint16_t, uint16_t, uint16_t flowOptions) {
  portStatus = kPortOk;
  if (!enable) {
    Call(port, kFlowControl, SoftwareFlowBits(port->swFlowOptions));
    port->hwFlowOutputs = 0;
    return;
  }
  // The driver offers CTS and RTS only together.
  if ((flowOptions & (kFlowToggleRts | kFlowNeedCts)) != (kFlowToggleRts | kFlowNeedCts)) {
    ReportPortError(port, kPortBadArgument);
    return;
  }
  Call(port, kFlowControl, static_cast<uint8_t>(kFlowControlCtsRts | SoftwareFlowBits(port->swFlowOptions)));
  port->hwFlowOutputs = kHardwareFlowOn;
}

uint8_t HardwareFlowState(PortRecord* port) { return port->hwFlowOutputs == kHardwareFlowOn ? 1 : 0; }

void SetSoftwareFlow(PortRecord* port, bool enable, uint16_t, uint16_t, uint16_t flowOptions) {
  portStatus = kPortOk;
  uint8_t hardware = port->hwFlowOutputs == kHardwareFlowOn ? kFlowControlCtsRts : 0;
  if (!enable) {
    Call(port, kFlowControl, hardware);
    port->swFlowOptions = 0;
    return;
  }
  uint8_t options = static_cast<uint8_t>(flowOptions & 0xFF);
  Call(port, kFlowControl, static_cast<uint8_t>(SoftwareFlowBits(options) | hardware));
  port->swFlowOptions = options;
}

uint8_t SoftwareFlowState(PortRecord* port) { return port->swFlowOptions != 0 ? 1 : 0; }

void BufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
  DriverInfo info = FetchDriverInfo(port);
  uint16_t inSize = info.Word(kInfoInSize);
  uint16_t outSize = info.Word(kInfoOutSize);
  uint16_t outBytesFree = info.Word(kInfoOutFree);
  bool oneIsEmpty = (port->options & kOptionFossilOneIsEmpty) != 0;

  inFree = info.Word(kInfoInFree);
  inUsed = static_cast<uint16_t>(inSize - inFree);
  outUsed = static_cast<uint16_t>(outSize - outBytesFree);
  if (oneIsEmpty && outUsed == 1) outUsed = 0;

  if ((port->options & kOptionFossilExactFree) != 0) {
    outFree = (oneIsEmpty && outBytesFree == static_cast<uint16_t>(outSize - 1)) ? outSize : outBytesFree;
  } else if (outSize == 0) {
    outFree = 0;
  } else {
    // A coarse signal: all free when more than 90 per cent of the buffer is.
    outFree = static_cast<uint32_t>(outBytesFree) * 100 / outSize > 90 ? 0xFFFF : 0;
  }
}

void FlushBuffers(PortRecord* port, bool input, bool output) {
  if (input) Call(port, kPurgeInput);
  if (output) Call(port, kPurgeOutput);
}

}  // namespace

// Each operation with the interrupt 14h functions it calls.
constexpr DriverTable kFossilOperations = {
    .OpenPort = OpenPort,                  // 04h, 1Bh, 00h
    .OpenPortKeep = OpenPortKeep,          // 04h, 1Bh
    .ClosePort = ClosePort,                // 05h
    .SetLine = SetLine,                    // 00h
    .GetLine = GetLine,                    // 1Bh
    .SetModem = SetModem,                  // 06h
    .GetModem = GetModem,                  // not offered
    .GetByte = GetByte,                    // 03h, 02h
    .PeekByte = PeekByte,                  // 0Ch
    .PutByte = PutByte,                    // 01h, or 0Bh
    .StartTransmitter = nullptr,           // see InstallFossilDriver
    .ByteReady = ByteReady,                // 03h
    .TransmitReady = TransmitReady,        // 03h
    .SendBreak = SendBreak,                // not offered
    .ActivatePort = ActivatePort,          // nothing to do: the resident driver has the UART
    .DeactivatePort = DeactivatePort,      // the same
    .SavePortState = SavePortState,        // the same
    .RestorePortState = RestorePortState,  // the same
    .ReportError = ReportPortError,
    .UpdateLineStatus = UpdateLineStatus,      // 03h
    .UpdateModemStatus = UpdateModemStatus,    // 03h
    .SetHardwareFlow = SetHardwareFlow,        // 0Fh
    .HardwareFlowState = HardwareFlowState,    // as last set
    .SetSoftwareFlow = SetSoftwareFlow,        // 0Fh
    .SoftwareFlowState = SoftwareFlowState,    // as last set
    .AdjustSoftwareFlow = AdjustSoftwareFlow,  // not offered
    .BufferStatus = BufferStatus,              // 1Bh
    .FlushBuffers = FlushBuffers,              // 0Ah, 09h
    .SetUartResources = SetUartResources,      // not offered
};

void InstallFossilDriver(DriverTable& table) {
  const auto startTransmitter = table.StartTransmitter;
  table = kFossilOperations;
  table.StartTransmitter = startTransmitter;
}

}  // namespace qv::fossil
