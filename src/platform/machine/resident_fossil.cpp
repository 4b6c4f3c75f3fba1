#include "platform/machine/resident_fossil.h"

#include <algorithm>

#include "platform/machine/machine.h"

namespace qv {
namespace {

constexpr uint16_t kSignature = 0x1954;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// Receive flow: held from three quarters full until a quarter full.
constexpr uint16_t kInputFullMark = ResidentFossil::kBufferSize / 4 * 3;
constexpr uint16_t kInputResumeMark = ResidentFossil::kBufferSize / 4;

// Status (functions 00h, 01h, 03h): AH line, AL modem.
constexpr uint8_t kInputWaiting = 0x01;
constexpr uint8_t kOutputNotFull = 0x20;
constexpr uint8_t kOutputEmpty = 0x40;
constexpr uint8_t kAlwaysSet = 0x08;
constexpr uint8_t kCarrier = 0x80;
// Receive with wait on a line whose call is gone: a time-out, AH 87h.
constexpr uint16_t kReceiveTimeout = 0x8700;

// Baud codes of the 00h encoding, and the one for a line's own rate: the code of that rate, or
// the fastest (38400) for a faster line or one without a rate of its own (a socket).
constexpr std::array<uint32_t, 8> kBaudCodes = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr uint8_t kFastestCode = 1;
constexpr uint8_t kEightNoneOne = 0x03;
// The 00h encoding's data bits, stop bits and parity lie where the UART's line control has them.
constexpr uint8_t kFramingBits = 0x1F;

uint8_t BaudCodeOf(uint32_t rate) {
  for (size_t code = 0; code < kBaudCodes.size(); ++code) {
    if (kBaudCodes[code] == rate) return static_cast<uint8_t>(code);
  }
  return kFastestCode;
}

// The driver information structure.
constexpr uint16_t kInfoSize = 0x13;
constexpr uint8_t kDriverRevision = 1;
constexpr uint8_t kScreenWidth = 80;
constexpr uint8_t kScreenHeight = 25;

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ResidentFossil::ResidentFossil(Machine& machine) : machine_(machine) {
  for (int n = 0; n < kPorts; ++n) {
    const std::size_t first = std::size_t{2} * static_cast<std::size_t>(n) * kBufferSize;
    ports_[n].input.Attach(&buffers_[first]);
    ports_[n].output.Attach(&buffers_[first + kBufferSize]);
  }
}

void ResidentFossil::TakeInput(Port& port, Line& line) {
  if (!line.ByteAtHand()) return;
  while (!port.input.full() && line.ByteAtHand()) {
    uint8_t b = line.TakeByte();
    if (port.obeyXoff && (b == kXoff || b == kXon)) {
      port.xoffReceived = b == kXoff;
      continue;
    }
    port.input.Push(b);
  }
  FollowInputLevel(port, line);
}

void ResidentFossil::FollowInputLevel(Port& port, Line& line) {
  uint16_t count = port.input.count();
  if (port.sendXoff) {
    if (!port.xoffSent && count >= kInputFullMark) {
      line.Send(kXoff);
      port.xoffSent = true;
    } else if (port.xoffSent && count <= kInputResumeMark) {
      line.Send(kXon);
      port.xoffSent = false;
    }
  }
  if (port.ctsRts) {
    if (port.rts && count >= kInputFullMark) {
      port.rts = false;
      line.SetOutputs(port.dtr, false);
    } else if (!port.rts && count <= kInputResumeMark) {
      port.rts = true;
      line.SetOutputs(port.dtr, true);
    }
  }
}

inline bool ResidentFossil::OutputMayGo(const Port& port, Line& line, ModemInputs inputs) {
  if (port.obeyXoff && port.xoffReceived) return false;
  // A real device's CTS; on a stream CTS is the line's own room, which CanSend tests anyway.
  if (port.ctsRts && !inputs.cts) return false;
  return line.CanSend() && line.PaceRoom();
}

inline void ResidentFossil::PushOutput(Port& port, Line& line, ModemInputs inputs) {
  if (port.output.empty()) return;
  if (!line.connected()) {
    // Nothing is attached: the bytes go out into nothing.
    port.output.Clear();
    return;
  }
  if (OutputMayGo(port, line, inputs)) MoveOutput(port, line);
}

void ResidentFossil::MoveOutput(Port& port, Line& line) {
  while (!port.output.empty() && line.CanSend() && line.PaceRoom()) {
    std::span<const uint8_t> run = port.output.FrontRun();
    uint16_t sent = 0;
    do {
      line.Send(run[sent++]);
    } while (sent < run.size() && line.CanSend() && line.PaceRoom());
    port.output.Drop(sent);
  }
}

inline bool ResidentFossil::HasBytesToMove(const Port& port, Line& line, ModemInputs inputs) {
  if (line.ByteAtHand()) return true;
  if (port.output.empty()) return false;
  return !line.connected() || OutputMayGo(port, line, inputs);
}

ModemInputs ResidentFossil::Serve(Port& port, Line& line) {
  TakeInput(port, line);
  ModemInputs inputs = line.Inputs();
  PushOutput(port, line, inputs);
  return inputs;
}

inline uint16_t ResidentFossil::Status(const Port& port, const Line& line, ModemInputs inputs) {
  uint8_t ah = 0;
  if (!port.input.empty()) ah |= kInputWaiting;
  if (!port.output.full()) ah |= kOutputNotFull;
  if (port.output.empty() && line.outgoingCount() == 0) ah |= kOutputEmpty;
  uint8_t al = kAlwaysSet;
  if (inputs.dcd) al |= kCarrier;
  return static_cast<uint16_t>((ah << 8) | al);
}

void ResidentFossil::Initialise(Port& port, Line& line, FossilRegisters& registers) {
  line.Connect();
  if (!port.lineParamsSet) {
    // The rate the host left: the line's own.
    port.lineParams = static_cast<uint8_t>((BaudCodeOf(line.NativeRate()) << 5) | kEightNoneOne);
    port.lineParamsSet = true;
  }
  port.dtr = true;
  line.SetOutputs(port.dtr, port.rts);
  registers.ax = kSignature;
  registers.bx = static_cast<uint16_t>((kRevision << 8) | kHighestFunction);
}

void ResidentFossil::DriverInformation(const Port& port, FossilRegisters& registers) {
  std::array<uint8_t, kInfoSize> info{};
  PutWord(&info[0x00], kInfoSize);
  info[0x02] = kRevision;
  info[0x03] = kDriverRevision;
  // 04h: far pointer to the identification text; this driver has no DOS memory to point into.
  PutWord(&info[0x08], kBufferSize);
  PutWord(&info[0x0A], static_cast<uint16_t>(kBufferSize - port.input.count()));
  PutWord(&info[0x0C], kBufferSize);
  PutWord(&info[0x0E], static_cast<uint16_t>(kBufferSize - port.output.count()));
  info[0x10] = kScreenWidth;
  info[0x11] = kScreenHeight;
  info[0x12] = static_cast<uint8_t>(port.lineParams & 0xE0);
  uint16_t copied = registers.esdi == nullptr ? 0 : std::min<uint16_t>(registers.cx, kInfoSize);
  std::copy_n(info.begin(), copied, registers.esdi);
  registers.ax = copied;
}

ModemInputs ResidentFossil::WaitForRoom(Port& port, Line& line, ModemInputs inputs) {
  while (port.output.full()) {
    if (!inputs.dcd) {
      // Nobody is there to take what waits (or to raise CTS again): it goes into nothing.
      port.output.Clear();
      break;
    }
    machine_.Idle();
    inputs = Serve(port, line);
  }
  return inputs;
}

void ResidentFossil::SendWait(Port& port, Line& line, FossilRegisters& registers) {
  ModemInputs inputs = line.Inputs();
  // Output held back, with room behind it: the byte joins it, and that is all.
  if (!HasBytesToMove(port, line, inputs) && !port.output.empty() && !port.output.full()) {
    port.output.Push(registers.al());
    registers.ax = Status(port, line, inputs);
    return;
  }
  SendServed(port, line, registers, inputs);
}

void ResidentFossil::SendServed(Port& port, Line& line, FossilRegisters& registers, ModemInputs inputs) {
  if (HasBytesToMove(port, line, inputs)) inputs = Serve(port, line);
  if (port.output.empty() && line.connected() && OutputMayGo(port, line, inputs)) {
    line.Send(registers.al());  // what buffering it and moving it on at once comes to
  } else {
    if (port.output.full()) inputs = WaitForRoom(port, line, inputs);
    port.output.Push(registers.al());
    PushOutput(port, line, inputs);
  }
  registers.ax = Status(port, line, inputs);
}

void ResidentFossil::ReadStatus(Port& port, Line& line, FossilRegisters& registers) {
  registers.ax = Status(port, line, Serve(port, line));
}

// Between two calls there is mostly nothing to move (nothing received, and the output either all
// gone or held back): then a status (03h) is read right here, without serving the line.
void ResidentFossil::Int14(FossilRegisters& registers) {
  if (!resident_ || registers.dx >= kPorts) return;
  Line* line = machine_.line(registers.dx);
  if (line == nullptr) return;  // no such port: the registers stay as they were
  Port& port = ports_[registers.dx];
  switch (registers.ah()) {
    case 0x01: return SendWait(port, *line, registers);
    case 0x03: {
      ModemInputs inputs = line->Inputs();
      if (HasBytesToMove(port, *line, inputs)) return ReadStatus(port, *line, registers);
      registers.ax = Status(port, *line, inputs);
      return;
    }
    default: return OtherFunction(port, *line, registers);
  }
}

void ResidentFossil::OtherFunction(Port& port, Line& line, FossilRegisters& registers) {
  switch (registers.ah()) {
    case 0x00: {  // set line: the rate and framing are kept for the driver information
      port.lineParams = registers.al();
      port.lineParamsSet = true;
      // A paced line sends at the code's rate, but for the code that stands for the line's own
      // rate (38,400 for a socket or a faster line), which keeps that, as the UART does.
      const uint8_t code = static_cast<uint8_t>(registers.al() >> 5);
      const uint16_t divisor =
          code == BaudCodeOf(line.NativeRate()) ? line.HostDivisor() : static_cast<uint16_t>(115200 / kBaudCodes[code]);
      line.SetFraming(divisor, registers.al() & kFramingBits);
      registers.ax = Status(port, line, Serve(port, line));
      break;
    }
    case 0x02:  // receive, waiting for a byte
      Serve(port, line);
      while (port.input.empty()) {
        if (!line.Carrier() && !line.ByteAtHand()) {
          registers.ax = kReceiveTimeout;
          return;
        }
        machine_.Idle();
        Serve(port, line);
      }
      registers.ax = port.input.Pop();
      FollowInputLevel(port, line);
      break;
    case 0x04: Initialise(port, line, registers); break;
    case 0x05:  // deinitialise: what is buffered still goes out; DTR stays as it is
      TakeInput(port, line);
      if (line.connected()) {
        while (!port.output.empty()) line.Send(port.output.Pop());
      }
      port.output.Clear();
      break;
    case 0x06:
      port.dtr = (registers.al() & 0x01) != 0;
      line.SetOutputs(port.dtr, port.rts);
      break;
    case 0x09:
      port.output.Clear();
      line.PurgeOutput();
      break;
    case 0x0A:
      port.input.Clear();
      line.PurgeInput();
      FollowInputLevel(port, line);  // lets a held sender go again
      break;
    case 0x0B: {  // send without waiting
      ModemInputs inputs = Serve(port, line);
      if (port.output.full()) {
        registers.ax = 0;
        break;
      }
      port.output.Push(registers.al());
      PushOutput(port, line, inputs);
      registers.ax = 1;
      break;
    }
    case 0x0C:  // peek
      Serve(port, line);
      registers.ax = port.input.empty() ? 0xFFFF : port.input.front();
      break;
    case 0x0F:  // flow control
      port.obeyXoff = (registers.al() & 0x01) != 0;
      port.ctsRts = (registers.al() & 0x02) != 0;
      port.sendXoff = (registers.al() & 0x08) != 0;
      if (!port.obeyXoff) port.xoffReceived = false;
      if (!port.ctsRts && !port.rts) {
        port.rts = true;
        line.SetOutputs(port.dtr, true);
      }
      Serve(port, line);
      break;
    case 0x1B:
      Serve(port, line);
      DriverInformation(port, registers);
      break;
    default:  // not offered: the registers stay as they were
      break;
  }
}

}  // namespace qv
