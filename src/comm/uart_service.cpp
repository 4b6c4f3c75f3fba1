/*
 * Moves bytes between the UART and two ring buffers: the interrupt handler works at one end, the
 * program's calls at the other. ReceiveLoop fills the input ring and GetByte drains it; PutByte
 * fills the output ring and TransmitNext empties it, a byte for each THR-empty interrupt. Both
 * sides change the counts, so PutByte and FlushBuffers disable interrupts while they do, and
 * GetByte relies on a single decrement. Flow control crosses both paths: the full marks hold the
 * remote back on receipt, the resume marks release it in GetByte, and txHoldReason tells why
 * output stands still.
 */
#include "comm/uart_service.h"

#include <array>

#include "comm/driver_table.h"
#include "comm/uart_io.h"
#include "comm/uart_line_control.h"
#include "platform/platform.h"

namespace qv::uart {
namespace {

constexpr uint16_t kMinFlowMark = 10;

void Report(PortRecord* port, uint16_t code) { driverTable.ReportError(port, code); }

void UartInterruptHandler(int slot);
void TransmitNext(Serial& bus, PortRecord* port);
void SendByteDirect(Serial& bus, PortRecord* port, uint8_t b);

template <int Slot>
void Entry() {
  // An interrupt entry receives no argument, so each slot gets a function of its own with the slot
  // number built in.
  UartInterruptHandler(Slot);
}
// Element 0 is null so that slots 1 to 8 index the table directly.
constexpr std::array<InterruptHandler, kInterruptSlots + 1> kEntries = {
    nullptr, Entry<1>, Entry<2>, Entry<3>, Entry<4>, Entry<5>, Entry<6>, Entry<7>, Entry<8>};

// Takes received bytes while the FIFO has more; ident is the identification that started it.
void ReceiveLoop(Serial& bus, PortRecord* p, uint16_t base, uint8_t ident) {
  for (;;) {
    uint8_t c = ReadRegister(bus, base, kRbr);
    p->lastReceived = c;
    bool flowChar = false;
    if ((p->swFlowOptions & kSoftwareFlowObey) != 0) {
      // Tested ahead of the ring: while XON/XOFF is obeyed, a flow character is acted on here and
      // never stored for GetByte.
      if (c == p->xoffChar) {
        p->xoffReceived = true;
        flowChar = true;
      } else if (c == p->xonChar) {
        p->xoffReceived = false;
        if (p->outCount != 0) TransmitNext(bus, p);
        flowChar = true;
      }
    }
    if (!flowChar) {
      // The count is tested before c is stored. With a full mark of 900 the XOFF goes out when
      // byte 901 arrives, and with a resume mark of 300 the XON follows once GetByte has brought
      // the count down to 299. xoffSent keeps further bytes in between from repeating the XOFF.
      if ((p->swFlowOptions & kSoftwareFlowSend) != 0 && p->inCount >= p->swFullMark && !p->xoffSent) {
        p->xoffSent = true;
        SendByteDirect(bus, p, p->xoffChar);
      }
      if ((p->hwFlowOutputs & (kMcrDtr | kMcrRts)) != 0 && p->inCount >= p->hwFullMark && !p->hwReceiveHeld) {
        // The exclusive-or flips just the lines used for flow control, whichever level means
        // "flowing"; GetByte flips them back the same way. Without the hwReceiveHeld test the next
        // byte would flip them again and release the remote.
        p->modemControl ^= p->hwFlowOutputs;
        p->hwReceiveHeld = true;
        WriteRegister(bus, base, kMcr, p->modemControl);
      }
      if (p->inCount < p->inSize) {
        *p->inHead = c;
        ++p->inCount;
        if (++p->inHead == p->inEnd) p->inHead = p->inBuffer;
      } else {
        if (p->lostCount != 0xFFFF) ++p->lostCount;  // saturates, so a loss is never counted away
        return;
      }
    }
    if ((ident & kIirFifoMask) == 0) return;  // without FIFOs, one byte per interrupt
    uint8_t status = ReadRegister(bus, base, kLsr);
    // Reading LSR clears its error bits in the UART, so they are gathered in the record until
    // GetByte reports them.
    p->lineStatus |= status;
    if ((status & kLsrDr) == 0) return;
  }
}

// The XON that releases the remote after the input has fallen below its resume mark.
void SendXonBelowResumeMark(PortRecord* p) {
  if (p->swFlowOptions != 0 && p->xoffSent && p->inCount < p->swResumeMark) {
    p->xoffSent = false;
    SendByteDirect(platform::serial(), p, p->xonChar);
  }
}

bool MarksValid(PortRecord* p, uint16_t fullMark, uint16_t resumeMark) {
  return fullMark >= kMinFlowMark && fullMark <= p->inSize && resumeMark >= kMinFlowMark && resumeMark <= fullMark;
}

// The common body of the eight interrupt entry points.
[[gnu::flatten]] void UartInterruptHandler(int slot) {
  Serial& bus = platform::serial();
  PortRecord* p = portRegistry[slot];
  if (p == nullptr) {  // nothing of ours on this slot: acknowledge and go
    bus.Out(pic::kPrimaryCommand, pic::kEoi);
    return;
  }
  uint16_t base = p->baseAddress;
  uint8_t ident = ReadRegister(bus, base, kIir);
  // Serves causes until the UART shows none. The interrupt controller reacts to edges, so a cause
  // left pending here would keep the line up and bring no new interrupt.
  while ((ident & kIirNoInt) == 0) {
    switch (ident & kIirPriority) {
      case kIirRlsi: {
        uint8_t status = ReadRegister(bus, base, kLsr);
        p->lineStatus |= status;
        if ((status & kLsrBi) != 0) p->breakReceived = true;
        break;
      }
      case kIirRdi:  // received data, or a FIFO time-out
        ReceiveLoop(bus, p, base, ident);
        break;
      case kIirThri:
        p->transmitterIdle = true;
        p->lineStatus |= ReadRegister(bus, base, kLsr);
        if (p->outCount != 0 && p->txHoldReason == kTxNotHeld) {
          TransmitNext(bus, p);
        } else {
          // Nothing to send, or output held: the THR-empty interrupt goes off until TransmitNext
          // turns it on again. transmitterIdle stays true, which lets PutByte or StartTransmitter
          // restart the output.
          WriteRegister(bus, base, kIer, kInterruptsIdle);
          p->txInterruptOn = false;
        }
        break;
      default:  // modem status: the CTS, DSR and DCD change bits stay until cleared
        p->modemStatus =
            static_cast<uint8_t>(ReadRegister(bus, base, kMsr) | (p->modemStatus & (kMsrDcts | kMsrDdsr | kMsrDdcd)));
        if (p->outCount != 0) TransmitNext(bus, p);
        break;
    }
    ident = ReadRegister(bus, base, kIir);
  }
  // An interrupt of the secondary controller comes in through the primary, so both need the
  // acknowledgement.
  if ((p->options & kOptionSecondaryController) != 0) bus.Out(pic::kSecondaryCommand, pic::kEoi);
  bus.Out(pic::kPrimaryCommand, pic::kEoi);
  if (!p->noScratchUart) {  // a fresh edge for any cause still pending
    uint8_t enable = ReadRegister(bus, base, kIer);
    WriteRegister(bus, base, kIer, 0);
    WriteRegister(bus, base, kIer, enable);
  }
}

// Sends the byte at outTail unless flow control holds the output.
void TransmitNext(Serial& bus, PortRecord* p) {
  // A watched line whose level differs from the required one leaves a bit set and holds the
  // output; unwatched lines are masked away. The next modem status interrupt tries again if bytes
  // are waiting. Callers make sure outCount is not 0, as it is not tested here.
  if (((p->modemStatus ^ p->hwRequiredLevels) & p->hwWatchedLines) != 0) {
    p->txHoldReason = kTxHeldByModemLines;
    return;
  }
  if ((p->swFlowOptions & kSoftwareFlowObey) != 0) {
    // Provisional: the reason stands if an XOFF is in force, otherwise it is cleared below once
    // the byte has gone out.
    p->txHoldReason = kTxHeldByXoff;
    if (p->xoffReceived) return;
  }
  WriteRegister(bus, p->baseAddress, kIer, kInterruptsSending);
  // Set before the send, because SendByteDirect marks the transmitter busy only when this flag is
  // on.
  p->txInterruptOn = true;
  SendByteDirect(bus, p, *p->outTail);
  p->txHoldReason = kTxNotHeld;
  --p->outCount;
  if (++p->outTail == p->outEnd) p->outTail = p->outBuffer;
}

// Waits until the transmit holding register is empty, then writes b.
void SendByteDirect(Serial& bus, PortRecord* p, uint8_t b) {
  // Only the THR-empty interrupt sets transmitterIdle again. An XON or XOFF sent while that
  // interrupt is off must leave the flag alone, or later output would wait for an interrupt that
  // never comes.
  if (p->txInterruptOn) p->transmitterIdle = false;
  WaitForLineStatus(bus, p->baseAddress, kLsrThre);
  WriteRegister(bus, p->baseAddress, kThr, b);
}

}  // namespace

InterruptHandler InterruptEntry(int slot) { return slot >= 1 && slot <= kInterruptSlots ? kEntries[slot] : nullptr; }

// Needs a byte in the output ring and interrupts disabled. With the transmitter busy it does
// nothing, as the coming THR-empty interrupt takes the next byte.
void StartTransmitter(PortRecord* p) {
  if (p->transmitterIdle) TransmitNext(platform::serial(), p);
}

void PutByte(PortRecord* p, uint8_t b) {
  portStatus = kPortOk;
  if (p->outputBuffered) {
    // Tested with interrupts still on: the handler only lowers outCount, so an outdated count can
    // refuse a byte but not overfill the ring.
    if (p->outCount >= p->outSize) {
      Report(p, kReportedClass + kPortBufferFull);
      return;
    }
    Serial& bus = platform::serial();
    InterruptsDisabled held(bus);
    *p->outHead = b;
    ++p->outCount;
    if (++p->outHead == p->outEnd) p->outHead = p->outBuffer;
    if (p->transmitterIdle) TransmitNext(bus, p);  // StartTransmitter, with the bus at hand
    return;
  }
  if ((ReadRegister(p->baseAddress, kLsr) & kLsrThre) != 0) {
    WriteRegister(p->baseAddress, kThr, b);
  } else {
    Report(p, kReportedClass + kPortBufferFull);
  }
}

void GetByte(PortRecord* p, uint8_t& b) {
  portStatus = kPortOk;
  if (p->inCount == 0) {
    b = 0xFF;
    Report(p, kReportedClass + kPortNoByte);
    portStatus = kPortNoByte;
    return;
  }
  b = *p->inTail;
  if (++p->inTail == p->inEnd) p->inTail = p->inBuffer;
  --p->inCount;  // one step, no interrupt in between
  uint16_t code = kPortOk;
  // One call reports one error: overrun before parity before framing, and all three bits are
  // cleared together. Bytes lost to a full ring are reported only when no line error is, so their
  // count then waits for a later call.
  if ((p->lineStatus & kLsrOe) != 0) {
    code = kPortOverrun;
  } else if ((p->lineStatus & kLsrPe) != 0) {
    code = kPortParityError;
  } else if ((p->lineStatus & kLsrFe) != 0) {
    code = kPortFramingError;
  }
  if (code != kPortOk) p->lineStatus &= static_cast<uint8_t>(~(kLsrOe | kLsrPe | kLsrFe));
  if (code == kPortOk && p->lostCount > 0) {
    code = kPortBufferFull;
    p->lostCount = 0;
  }
  portStatus = code;
  if (code != kPortOk) Report(p, kReportedClass + code);
  if (p->hwFlowOutputs != 0 && p->hwReceiveHeld && p->inCount < p->hwResumeMark) {
    // Released before the write: the remote may send at once, and the handler that takes its
    // bytes must be free to hold it back again when the ring fills.
    p->hwReceiveHeld = false;
    p->modemControl ^= p->hwFlowOutputs;
    WriteRegister(p->baseAddress, kMcr, p->modemControl);
  }
  SendXonBelowResumeMark(p);
}

void PeekByte(PortRecord* p, uint8_t& b, uint16_t n) {
  portStatus = kPortOk;
  if (n == 0) {  // positions count from 1
    Report(p, kReportedClass + kPortBadArgument);
    return;
  }
  if (p->inCount < n) {
    b = 0xFF;
    Report(p, kReportedClass + kPortNoByte);
    portStatus = kPortNoByte;
    return;
  }
  if (n > p->inSize) {
    Report(p, kReportedClass + kPortBadArgument);
    return;
  }
  const uint8_t* at = p->inTail + (n - 1);
  // Wraps past the end of the ring: with 100 bytes of ring, the tail at index 95 and n = 10, index
  // 104 becomes 4.
  if (at >= p->inEnd) at -= p->inSize;
  b = *at;
}

bool ByteReady(PortRecord* p) { return p->inCount > 0; }

bool TransmitReady(PortRecord* p) {
  if (p->outputBuffered) return p->outCount < p->outSize;
  return (ReadRegister(p->baseAddress, kLsr) & kLsrThre) != 0;
}

uint8_t UpdateLineStatus(PortRecord* p) {
  p->lineStatus = ReadRegister(p->baseAddress, kLsr);
  return p->lineStatus;
}

// Returns the copy the handler keeps. Reading MSR here would clear its change bits and could take
// a change away from the handler.
uint8_t UpdateModemStatus(PortRecord* p) { return p->modemStatus; }

void SetHardwareFlow(PortRecord* p, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions) {
  portStatus = kPortOk;
  if (!enable) {
    p->hwFlowOutputs = 0;
    p->hwWatchedLines = 0;
    return;
  }
  if (flowOptions == 0) {
    Report(p, kReportedClass + kPortBadArgument);
    return;
  }
  if ((flowOptions & (kFlowToggleDtr | kFlowToggleRts)) != 0 && !MarksValid(p, fullMark, resumeMark)) {
    Report(p, kReportedClass + kPortBadSize);
    return;
  }
  // A line wanted on is both watched and required; one wanted off is watched with its required bit
  // 0, so TransmitNext then holds the output while the line is on.
  uint8_t required = 0, watched = 0;
  if ((flowOptions & kFlowNeedDsr) != 0) {
    watched = kMsrDsr;
    if ((flowOptions & kFlowDsrOff) == 0) required |= kMsrDsr;
  }
  if ((flowOptions & kFlowNeedCts) != 0) {
    watched |= kMsrCts;
    if ((flowOptions & kFlowCtsOff) == 0) required |= kMsrCts;
  }
  uint8_t normal = 0, toggled = 0;
  if ((flowOptions & kFlowToggleDtr) != 0) {
    toggled = kMcrDtr;
    if ((flowOptions & kFlowDtrOffWhileFlowing) == 0) normal = kMcrDtr;
  }
  if ((flowOptions & kFlowToggleRts) != 0) {
    toggled |= kMcrRts;
    if ((flowOptions & kFlowRtsOffWhileFlowing) == 0) normal |= kMcrRts;
  }
  p->hwRequiredLevels = required;
  p->hwWatchedLines = watched;
  p->hwNormalOutputs = normal;
  p->hwFlowOutputs = toggled;
  p->hwFullMark = fullMark;
  p->hwResumeMark = resumeMark;
}

uint8_t HardwareFlowState(PortRecord* p) {
  // 0 is off, 1 flowing, 2 sending held, 3 receiving held, 4 both held; SoftwareFlowState uses the
  // same numbers.
  if (p->hwFlowOutputs == 0 && p->hwWatchedLines == 0) return 0;
  bool sendHeld = p->txHoldReason == kTxHeldByModemLines;
  if (p->hwReceiveHeld && sendHeld) return 4;
  if (sendHeld) return 2;
  if (p->hwReceiveHeld) return 3;
  return 1;
}

void SetSoftwareFlow(PortRecord* p, bool enable, uint16_t fullMark, uint16_t resumeMark, uint16_t flowOptions) {
  portStatus = kPortOk;
  if (!enable) {
    p->swFlowOptions = 0;
    return;
  }
  if ((flowOptions & kSoftwareFlowSend) != 0 && !MarksValid(p, fullMark, resumeMark)) {
    Report(p, kReportedClass + kPortBadSize);
    return;
  }
  p->swFlowOptions = static_cast<uint8_t>(flowOptions);
  p->swFullMark = fullMark;
  p->swResumeMark = resumeMark;
  p->xoffReceived = false;
  p->xoffSent = false;
}

uint8_t SoftwareFlowState(PortRecord* p) {
  if (p->swFlowOptions == 0) return 0;
  if (p->xoffSent && p->xoffReceived) return 4;
  if (p->xoffSent) return 3;
  if (p->xoffReceived) return 2;
  return 1;
}

void AdjustSoftwareFlow(PortRecord* p, uint8_t xonChar, uint8_t xoffChar, bool resume) {
  if (resume && p->xoffReceived) {
    p->xoffReceived = false;
    if (p->outCount > 0) {
      InterruptsDisabled held(platform::serial());
      StartTransmitter(p);
    }
  }
  // Two equal characters leave the pair as it was: ReceiveLoop tests for XOFF first and would
  // never recognise the XON.
  if (xonChar != xoffChar) {
    p->xonChar = xonChar;
    p->xoffChar = xoffChar;
  }
}

void BufferStatus(PortRecord* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
  inFree = static_cast<uint16_t>(p->inSize - p->inCount);
  outFree = static_cast<uint16_t>(p->outSize - p->outCount);
  inUsed = p->inCount;
  outUsed = p->outCount;
}

void FlushBuffers(PortRecord* p, bool input, bool output) {
  if (input) {
    {
      InterruptsDisabled held(platform::serial());
      // The tail moves to the head, not the head to the tail, because the head is where the
      // handler stores the next byte.
      p->inTail = p->inHead;
      p->inCount = 0;
    }
    if (p->hwReceiveHeld) {
      p->hwReceiveHeld = false;
      // One call per line: each sets its own line to the normal level and passes the other as
      // modemControl has it, so a line outside flow control keeps its level.
      if ((p->hwFlowOutputs & kMcrDtr) != 0) {
        SetModem(p, (p->hwNormalOutputs & kMcrDtr) != 0, (p->modemControl & kMcrRts) != 0);
      }
      if ((p->hwFlowOutputs & kMcrRts) != 0) {
        SetModem(p, (p->modemControl & kMcrDtr) != 0, (p->hwNormalOutputs & kMcrRts) != 0);
      }
    }
    if (p->swFlowOptions != 0 && p->xoffSent) {
      p->xoffSent = false;
      PutByte(p, p->xonChar);  // queued, unlike the XON of GetByte
    }
  }
  if (output) {
    InterruptsDisabled held(platform::serial());
    p->outTail = p->outHead;
    p->outCount = 0;
  }
}

}  // namespace qv::uart
