/*
 * Plain functions fill the driver table's slots and work on whichever FakeLine was constructed
 * last. The constructor saves the table and the line pointer and the destructor puts both back, so
 * nested lines must end in reverse order.
 */
#include "testkit/fake_line.h"

namespace qv::testkit {
namespace {

// The driver table's slots are plain functions: they reach the installed line through this.
FakeLine* line = nullptr;

bool ByteReady(PortRecord*) { return !line->incoming.empty(); }
bool TransmitReady(PortRecord*) { return line->canSend; }

void GetByte(PortRecord*, uint8_t& b) {
  portStatus = kPortOk;
  // An empty queue leaves readStatus pending: a line error is reported once, with the next byte
  // really taken.
  if (line->incoming.empty()) {
    b = 0xFF;
    portStatus = kPortNoByte;
    return;
  }
  b = static_cast<uint8_t>(line->incoming.front());
  line->incoming.pop_front();
  portStatus = line->readStatus;
  line->readStatus = 0;
}

void PutByte(PortRecord*, uint8_t b) {
  portStatus = kPortOk;
  line->sent.push_back(static_cast<char>(b));
}

// The two values differ in bit 7, carrier detect; CTS and DSR read as on either way.
uint8_t UpdateModemStatus(PortRecord*) { return line->carrier ? 0xB0 : 0x30; }

void SetModem(PortRecord* port, bool dtr, bool rts) {
  portStatus = kPortOk;
  // Compares with the old DTR bit, so it must run before the register is updated. Dropping DTR
  // twice counts once.
  if ((port->modemControl & 0x01) != 0 && !dtr) ++line->dtrDrops;
  port->modemControl = static_cast<uint8_t>((port->modemControl & ~0x03) | (dtr ? 0x01 : 0) | (rts ? 0x02 : 0));
}

// Flushing output also empties what the test can read in sent.
void FlushBuffers(PortRecord*, bool input, bool output) {
  if (input) line->incoming.clear();
  if (output) line->sent.clear();
}

}  // namespace

FakeLine::FakeLine() : previousTable_(driverTable), previousLine_(line) {
  line = this;
  port.modemControl = 0x0B;  // DTR, RTS and OUT2 on, as a host leaves a call
  driverTable.ByteReady = ByteReady;
  driverTable.TransmitReady = TransmitReady;
  driverTable.GetByte = GetByte;
  driverTable.PutByte = PutByte;
  driverTable.UpdateModemStatus = UpdateModemStatus;
  driverTable.SetModem = SetModem;
  driverTable.FlushBuffers = FlushBuffers;
}

FakeLine::~FakeLine() {
  driverTable = previousTable_;
  line = previousLine_;
}

}  // namespace qv::testkit
