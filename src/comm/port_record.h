// One open serial port, as every driver keeps it, and the process-wide port state: the status
// word that port operations leave behind and the registry of open ports.
#pragma once
#include <array>
#include <cstdint>

#include "platform/serial.h"

namespace qv {

// The result of the last port operation. A code below 10000 is the bare condition; 10000 is
// added when the failure went through ReportError (so 12922 and 2922 name the same condition).
extern uint16_t portStatus;

constexpr uint16_t kReportedClass = 10000;

enum PortStatusCode : uint16_t {
  kPortOk = 0,
  kPortNoMemory = 8,         // no memory for the record or a ring
  kPortNoFreeEntry = 2900,   // no free registry entry or interrupt slot
  kPortOverrun = 2901,       // line status bit 1
  kPortParityError = 2902,   // line status bit 2
  kPortFramingError = 2903,  // line status bit 3
  kPortBufferFull = 2921,    // no room in the output ring, or received bytes lost
  kPortNoByte = 2922,        // no received byte, or fewer than asked for
  kPortTimeout = 2923,       // a wait ran out of time
  kPortAborted = 2926,       // a wait was aborted by the port's abort check
  kPortNoFossil = 2950,      // no resident FOSSIL driver
  kPortLineRefused = 8900,   // the FOSSIL driver refused the line setting
  kPortBadSize = 8901,       // buffer size or flow marks out of range
  kPortBadBaud = 8903,       // baud rate out of range
  kPortBadArgument = 8904,   // no flow options, position beyond the ring
  kPortNoDriver = 8905,      // operation not available: no driver installed
  kPortNoUart = 8906,        // no UART at the port's address
  kPortBadParity = 8907,     // the FOSSIL driver takes no mark or space parity
  kPortNotSupported = 8911,  // not offered by the FOSSIL driver
};

// PortRecord::options bits. 0x0001 to 0x0008 carry no behaviour; they are part of the default.
constexpr uint16_t kOptionRestoreOnClose = 0x0010;                  // UART: put savedState back at close
constexpr uint16_t kOptionDropModemOnClose = 0x0020;                // UART: DTR, RTS and OUT2 off at close
constexpr uint16_t kOptionRaiseModemOnOpen = 0x0040;                // UART: OpenPort raises DTR and RTS
constexpr uint16_t kOptionSecondaryController = 0x1000;             // the IRQ is on the secondary 8259
constexpr uint16_t kOptionFossilWaitSend = 0x2000;                  // FOSSIL: PutByte waits for room (01h)
constexpr uint16_t kOptionFossilExactFree = 0x4000;                 // FOSSIL: BufferStatus gives the free count
constexpr uint16_t kOptionFossilOneIsEmpty = 0x8000;                // FOSSIL: one byte in the output counts as none
constexpr uint16_t kProtectedOptions = kOptionSecondaryController;  // SetOptions, ClearOptions keep it
constexpr uint16_t kDefaultPortOptions = 0x0077;

// Hardware flow options (SetHardwareFlow).
constexpr uint16_t kFlowToggleDtr = 0x0001;           // DTR changes while the input is full
constexpr uint16_t kFlowToggleRts = 0x0002;           // RTS changes while the input is full
constexpr uint16_t kFlowNeedDsr = 0x0004;             // send only while DSR is on
constexpr uint16_t kFlowNeedCts = 0x0008;             // send only while CTS is on
constexpr uint16_t kFlowDtrOffWhileFlowing = 0x0010;  // with kFlowToggleDtr: DTR off until the input is full
constexpr uint16_t kFlowRtsOffWhileFlowing = 0x0020;  // with kFlowToggleRts: RTS off until the input is full
constexpr uint16_t kFlowDsrOff = 0x0040;              // with kFlowNeedDsr: send only while DSR is off
constexpr uint16_t kFlowCtsOff = 0x0080;              // with kFlowNeedCts: send only while CTS is off

// Software flow options (SetSoftwareFlow, PortRecord::swFlowOptions), and the flow characters.
constexpr uint8_t kSoftwareFlowSend = 0x01;  // XOFF at the full mark, XON below the resume mark
constexpr uint8_t kSoftwareFlowObey = 0x02;  // the remote's XOFF holds the output until its XON
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// PortRecord::txHoldReason.
constexpr uint8_t kTxNotHeld = 0;
constexpr uint8_t kTxHeldByModemLines = 1;
constexpr uint8_t kTxHeldByXoff = 2;

// The UART image that SavePortState takes and RestorePortState writes back.
struct UartState {
  uint8_t unused0 = 0;
  uint8_t interruptEnable = 0;
  uint8_t modemControl = 0;
  uint8_t lineControl = 0;
  uint8_t divisorLow = 0;
  uint8_t divisorHigh = 0;
  uint8_t interruptIdent = 0;  // only taken on a 16550A: bits 6-7 say whether the FIFOs were on
  uint8_t unused7 = 0;
  InterruptHandler vector = nullptr;  // the interrupt vector of the port's IRQ
};

struct PortRecord;
using CloseProc = void (*)(PortRecord*& port);
using ErrorProc = void (*)(void* data, uint16_t& code);
using AbortCheck = bool (*)();

// Rings: Buffer is the start, Head where the next byte is stored, Tail the next byte to take,
// End one past the last byte of the capacity.
struct PortRecord {
  uint16_t baseAddress = 0;
  uint16_t options = 0;
  uint16_t inSize = 0;
  uint16_t inCount = 0;
  uint16_t outSize = 0;
  uint16_t outCount = 0;
  uint16_t lostCount = 0;     // received bytes dropped on a full input ring, not yet reported
  uint16_t swFullMark = 0;    // input count at which XOFF is sent
  uint16_t swResumeMark = 0;  // input count below which XON is sent
  uint16_t hwFullMark = 0;    // input count at which the flow outputs are dropped
  uint16_t hwResumeMark = 0;  // input count below which they are restored
  int32_t baudRate = 0;
  uint8_t* inBuffer = nullptr;
  uint8_t* inHead = nullptr;
  uint8_t* inTail = nullptr;
  uint8_t* inEnd = nullptr;
  uint8_t* outBuffer = nullptr;
  uint8_t* outHead = nullptr;
  uint8_t* outTail = nullptr;
  uint8_t* outEnd = nullptr;
  std::array<uint8_t*, 4> statusBuffer{};  // per-byte status ring; no driver allocates it
  uint8_t comIndex = 0;                    // 0 = COM1
  uint8_t vectorNumber = 0;
  uint8_t irqNumber = 0;
  uint8_t interruptEnable = 0;  // what activation writes to the interrupt enable register
  uint8_t registryIndex = 0;    // 1 to 36
  uint8_t irqSlot = 0;          // 1 to 8 (UART only)
  uint8_t modemStatus = 0;      // in MSR's layout; change bits 0, 1 and 3 gathered until cleared
  uint8_t modemControl = 0;     // in MCR's layout: DTR, RTS, OUT2
  uint8_t lineStatus = 0;       // in LSR's layout; error bits gathered by the interrupt handler
  uint8_t lineControl = 0;
  uint8_t swFlowOptions = 0;  // kSoftwareFlowSend, kSoftwareFlowObey
  bool xoffReceived = false;
  bool xoffSent = false;
  uint8_t xonChar = kXon;
  uint8_t xoffChar = kXoff;
  bool breakReceived = false;
  bool transmitterIdle = true;
  bool outputBuffered = false;
  bool txInterruptOn = false;
  bool directBufferAccess = false;
  bool statusBufferInUse = false;
  bool noScratchUart = false;
  uint8_t parity = 0;  // 0 None, 1 Odd, 2 Even, 3 Mark, 4 Space
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint8_t lastReceived = 0;
  uint8_t txHoldReason = kTxNotHeld;
  uint8_t hwRequiredLevels = 0;  // MSR_CTS and MSR_DSR as they must be for sending
  uint8_t hwWatchedLines = 0;    // the MSR bits tested before sending
  uint8_t hwNormalOutputs = 0;   // MCR_DTR and MCR_RTS while data flows
  uint8_t hwFlowOutputs = 0;     // the MCR bits toggled when the input fills
  bool hwReceiveHeld = false;
  uint8_t reserved1 = 0;
  bool bareStatusCodes = false;  // ReportError leaves codes without their 10000 class
  uint8_t reserved2 = 0;
  CloseProc closeProc = nullptr;
  ErrorProc errorProc = nullptr;
  void* errorProcData = nullptr;
  AbortCheck abortCheck = nullptr;
  UartState savedState;  // the UART as it was found at open
};

// The line settings as the record keeps them (GetLine without fromHardware).
inline void RecordedLine(const PortRecord& port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits) {
  baud = port.baudRate;
  parity = port.parity;
  dataBits = port.dataBits;
  stopBits = port.stopBits;
}

// Open ports, entries 1 to 36 (entry 0 is not used). UART ports take entries from 1, FOSSIL
// ports from 9; a port's close nulls its entry.
constexpr int kPortRegistryFirst = 1;
constexpr int kPortRegistryLast = 36;
constexpr int kFirstFossilEntry = 9;
extern std::array<PortRecord*, kPortRegistryLast + 1> portRegistry;

}  // namespace qv
