#include "comm/uart_line_control.h"

#include <array>

#include "comm/driver_table.h"
#include "comm/uart_io.h"
#include "platform/platform.h"

namespace qv::uart {
namespace {

constexpr int32_t kMinBaud = 10;
constexpr int32_t kMaxBaud = 115200;  // divisor 1
constexpr int kTransmitterPolls = 30000;

// Line control bits by parity (0 None, 1 Odd, 2 Even, 3 Mark, 4 Space), data bits (5-8) and
// stop bits (1, 2).
constexpr std::array<uint8_t, 5> kParityBits = {0, kLcrPen, kLcrPen | kLcrEps, kLcrPen | kLcrStick,
                                                kLcrPen | kLcrEps | kLcrStick};
constexpr std::array<uint8_t, 4> kDataBits = {kLcrWls5, kLcrWls6, kLcrWls7, kLcrWls8};
constexpr std::array<uint8_t, 2> kStopBits = {0, kLcrStb};
// The parity of the line control's parity bits, by their value over kLcrPen: without
// kLcrPen none, whatever the others say.
constexpr std::array<uint8_t, 8> kParityOf = {0, 1, 0, 2, 0, 3, 0, 4};

}  // namespace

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
    WriteRegister(base, kLcr, kLcrDlab);
    WriteRegister(base, kDll, static_cast<uint8_t>(divisor & 0xFF));
    WriteRegister(base, kDlm, static_cast<uint8_t>(divisor >> 8));
    WriteRegister(base, kLcr, port->lineControl);
    port->baudRate = baud;
  }
  port->lineControl = kParityBits[parity] | kDataBits[dataBits - 5] | kStopBits[stopBits - 1];
  WriteRegister(base, kLcr, port->lineControl);
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
  if (baud != 0) TakePendingStatus(port);
}

void GetLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  portStatus = kPortOk;
  if (!fromHardware) return RecordedLine(*port, baud, parity, dataBits, stopBits);
  uint16_t base = port->baseAddress;
  uint8_t lineControl, low, high;
  {
    InterruptsDisabled held(platform::serial());
    // At most 30,000 reads for the transmitter to empty. Busy reads in the first tick make the
    // idle call, so the line can move on; after that the remaining reads are a short bound.
    Bios& bios = platform::bios();
    uint32_t start = bios.TickCount();
    for (int reads = 0; reads < kTransmitterPolls && (ReadRegister(base, kLsr) & kLsrTemt) == 0; ++reads) {
      if (bios.TickCount() == start) bios.IdleInt15();
    }
    lineControl = ReadRegister(base, kLcr);
    WriteRegister(base, kLcr, kLcrDlab);
    low = ReadRegister(base, kDll);
    high = ReadRegister(base, kDlm);
    WriteRegister(base, kLcr, lineControl);
  }
  uint16_t divisor = static_cast<uint16_t>(high * 256 + low);
  baud = divisor == 0 ? kMaxBaud : kMaxBaud / divisor;
  dataBits = static_cast<uint8_t>((lineControl & kLcrWls) + 5);
  stopBits = (lineControl & kLcrStb) != 0 ? 2 : 1;
  parity = kParityOf[(lineControl & kLcrParity) / kLcrPen];
  port->baudRate = baud;
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
}

// OUT2 stays on: it carries the UART's interrupts to the controller.
void SetModem(PortRecord* port, bool dtr, bool rts) {
  portStatus = kPortOk;
  port->modemControl = static_cast<uint8_t>(kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  WriteRegister(port->baseAddress, kMcr, port->modemControl);
}

void GetModem(PortRecord* port, bool& dtr, bool& rts) {
  port->modemControl = ReadRegister(port->baseAddress, kMcr);
  dtr = (port->modemControl & kMcrDtr) != 0;
  rts = (port->modemControl & kMcrRts) != 0;
}

// The break lasts while the NUL byte shifts out.
void SendBreak(PortRecord* port) {
  portStatus = kPortOk;
  uint16_t base = port->baseAddress;
  uint8_t saved = ReadRegister(base, kLcr);
  InterruptsDisabled held(platform::serial());
  WaitForLineStatus(base, kLsrThre);
  WriteRegister(base, kThr, 0);
  WaitForLineStatus(base, kLsrThre);
  WriteRegister(base, kLcr, saved | kLcrSbc);
  WaitForLineStatus(base, kLsrTemt);
  WriteRegister(base, kLcr, saved);
}

}  // namespace qv::uart
