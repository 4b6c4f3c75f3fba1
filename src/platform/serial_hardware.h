// The serial hardware of a PC as its datasheets name it: the 8250-family UART's registers and
// bits and its kinds, and the 8259A interrupt controllers' ports and command words. The drivers
// program the hardware through Serial (serial.h) with these names, and the software PC's models
// of the same hardware are written with them.
#pragma once
#include <cstdint>

namespace qv {

// The kinds of 8250-family UART, as the drivers' detection tells them apart by the registers,
// and kNone where there is no UART at an address. The 16550A is 0, and the type an int: the
// UART model tests for it at every byte it receives, and another value or a byte-sized type
// makes that test cost more.
enum class UartKind {
  k16550A,  // working FIFOs
  k16550,   // FIFOs that do not come on fully
  k16450,   // the 8250A or 16450: a scratch register, no FIFOs
  k8250,    // the 8250B: no scratch register
  kNone,
};

namespace uart {

// Register offsets from the UART's base address. With LCR_DLAB set, offsets 0 and 1 are the
// divisor latch.
constexpr uint8_t kRbr = 0;  // receiver buffer (read)
constexpr uint8_t kThr = 0;  // transmitter holding register (write)
constexpr uint8_t kDll = 0;  // divisor latch, low byte
constexpr uint8_t kIer = 1;  // interrupt enable
constexpr uint8_t kDlm = 1;  // divisor latch, high byte
constexpr uint8_t kIir = 2;  // interrupt identification (read)
constexpr uint8_t kFcr = 2;  // FIFO control (write)
constexpr uint8_t kLcr = 3;  // line control
constexpr uint8_t kMcr = 4;  // modem control
constexpr uint8_t kLsr = 5;  // line status
constexpr uint8_t kMsr = 6;  // modem status
constexpr uint8_t kScr = 7;  // scratch

// IER.
constexpr uint8_t kIerRdi = 0x01;   // received data available (and, with FIFOs, character time-out)
constexpr uint8_t kIerThri = 0x02;  // transmitter holding register empty
constexpr uint8_t kIerRlsi = 0x04;  // receiver line status
constexpr uint8_t kIerMsi = 0x08;   // modem status
constexpr uint8_t kIerMask = 0x0F;  // the bits that exist; the others read as zero

// IIR: bit 0 clear while an interrupt is pending, bits 1-3 which one, bits 6-7 the FIFO state.
constexpr uint8_t kIirNoInt = 0x01;
constexpr uint8_t kIirId = 0x0E;
constexpr uint8_t kIirMsi = 0x00;        // modem status
constexpr uint8_t kIirThri = 0x02;       // transmitter holding register empty
constexpr uint8_t kIirRdi = 0x04;        // received data available
constexpr uint8_t kIirRlsi = 0x06;       // receiver line status
constexpr uint8_t kIirTimeout = 0x08;    // with kIirRdi: a character time-out
constexpr uint8_t kIirRxTimeout = 0x0C;  // kIirRdi | kIirTimeout
constexpr uint8_t kIirPriority = 0x06;   // the priority of the pending interrupt, time-out or not
constexpr uint8_t kIirReserved = 0x30;   // always zero
constexpr uint8_t kIirFifoMask = 0xC0;
constexpr uint8_t kIirFifoEnabled = 0xC0;  // FIFOs on and working (16550A)
constexpr uint8_t kIirFifo16550 = 0x80;    // FIFOs asked for on a 16550, which does not work them

// FCR.
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearRcvr = 0x02;
constexpr uint8_t kFcrClearXmit = 0x04;
constexpr uint8_t kFcrTriggerMask = 0xC0;  // receiver trigger level
constexpr uint8_t kFcrTriggerShift = 6;
constexpr uint8_t kFcrTrigger1 = 0x00;
constexpr uint8_t kFcrTrigger4 = 0x40;
constexpr uint8_t kFcrTrigger8 = 0x80;
constexpr uint8_t kFcrTrigger14 = 0xC0;

// LCR.
constexpr uint8_t kLcrWls = 0x03;  // word length select: 5 data bits plus its value
constexpr uint8_t kLcrWls5 = 0x00;
constexpr uint8_t kLcrWls6 = 0x01;
constexpr uint8_t kLcrWls7 = 0x02;
constexpr uint8_t kLcrWls8 = 0x03;
constexpr uint8_t kLcrStb = 0x04;    // two stop bits (one and a half with 5 data bits)
constexpr uint8_t kLcrPen = 0x08;    // parity enable
constexpr uint8_t kLcrEps = 0x10;    // even parity select
constexpr uint8_t kLcrStick = 0x20;  // stick parity: mark, or space with kLcrEps
constexpr uint8_t kLcrParity = kLcrPen | kLcrEps | kLcrStick;
constexpr uint8_t kLcrSbc = 0x40;   // set break
constexpr uint8_t kLcrDlab = 0x80;  // divisor latch access

// MCR.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;  // on a PC, gates the UART's interrupt onto its IRQ line
constexpr uint8_t kMcrLoop = 0x10;
constexpr uint8_t kMcrMask = 0x1F;  // the bits that exist; the others read as zero

// LSR.
constexpr uint8_t kLsrDr = 0x01;     // data ready
constexpr uint8_t kLsrOe = 0x02;     // overrun error
constexpr uint8_t kLsrPe = 0x04;     // parity error
constexpr uint8_t kLsrFe = 0x08;     // framing error
constexpr uint8_t kLsrBi = 0x10;     // break interrupt
constexpr uint8_t kLsrThre = 0x20;   // transmitter holding register empty
constexpr uint8_t kLsrTemt = 0x40;   // transmitter empty: holding and shift registers
constexpr uint8_t kLsrFifoe = 0x80;  // an error in the receive FIFO
constexpr uint8_t kLsrErrors = kLsrOe | kLsrPe | kLsrFe | kLsrBi;

// MSR: the change bits (cleared by reading MSR) and the levels of the modem inputs.
constexpr uint8_t kMsrDcts = 0x01;
constexpr uint8_t kMsrDdsr = 0x02;
constexpr uint8_t kMsrTeri = 0x04;  // trailing edge of RI
constexpr uint8_t kMsrDdcd = 0x08;
constexpr uint8_t kMsrDeltas = 0x0F;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

}  // namespace uart

namespace pic {

// The two 8259As of an AT: the primary with IRQ 0-7, the secondary with IRQ 8-15 on the
// primary's input 2. A0 low is the command port, A0 high the data port (ICW2-4, then the mask).
constexpr uint16_t kPrimaryCommand = 0x20;
constexpr uint16_t kPrimaryData = 0x21;
constexpr uint16_t kSecondaryCommand = 0xA0;
constexpr uint16_t kSecondaryData = 0xA1;
constexpr int kCascadeIrq = 2;  // the primary's input that carries the secondary
constexpr int kFirstSecondaryIrq = 8;
// Where a PC's BIOS puts the vectors of IRQ 0-7 and of IRQ 8-15.
constexpr uint8_t kBiosPrimaryVectors = 0x08;
constexpr uint8_t kBiosSecondaryVectors = 0x70;

// ICW1 (command port, D4 set) starts an initialisation.
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kIcw1Ic4 = 0x01;     // ICW4 follows
constexpr uint8_t kIcw1Single = 0x02;  // no cascade: no ICW3
constexpr uint8_t kIcw1Ltim = 0x08;    // level triggered
// ICW2: the vector of input 0; inputs 1-7 follow it.
constexpr uint8_t kIcw2VectorMask = 0xF8;
// ICW4.
constexpr uint8_t kIcw4Upm = 0x01;   // 8086 mode
constexpr uint8_t kIcw4Aeoi = 0x02;  // automatic end of interrupt

// OCW2 (command port, D4 and D3 clear).
constexpr uint8_t kOcw2Level = 0x07;
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Sl = 0x40;                     // the level in bits 0-2 is meant
constexpr uint8_t kOcw2R = 0x80;                      // rotate
constexpr uint8_t kEoi = kOcw2Eoi;                    // non-specific end of interrupt
constexpr uint8_t kSpecificEoi = kOcw2Sl | kOcw2Eoi;  // plus the level
// OCW3 (command port, D4 clear, D3 set).
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3Ris = 0x01;  // with kOcw3Rr: read the in-service register, else the request register
constexpr uint8_t kOcw3Rr = 0x02;
constexpr uint8_t kOcw3Poll = 0x04;
constexpr uint8_t kOcw3ReadIrr = kOcw3 | kOcw3Rr;
constexpr uint8_t kOcw3ReadIsr = kOcw3 | kOcw3Rr | kOcw3Ris;
// D4 and D3 of a command tell ICW1, OCW2 and OCW3 apart.
constexpr uint8_t kCommandKind = 0x18;

// The bit of an IRQ in its controller's mask, request and in-service registers.
constexpr uint8_t IrqBit(int irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

}  // namespace pic

}  // namespace qv
