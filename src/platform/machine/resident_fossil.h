// The resident FOSSIL driver of the software PC, as if loaded before the door: interrupt 14h
// functions 00h-06h, 09h-0Ch, 0Fh and 1Bh of the revision 5 interface. It keeps its own input
// and output buffers per port and moves bytes between them and the port's line, with CTS/RTS
// and XON/XOFF flow control; it never touches the UART model. Configured absent, it does
// nothing (function 04h leaves AX as it was).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/fossil.h"
#include "platform/machine/line.h"

namespace qv {

class Machine;

class ResidentFossil : public Fossil {
 public:
  static constexpr int kPorts = 8;
  static constexpr uint16_t kBufferSize = 4096;  // input and output, each
  static constexpr uint8_t kHighestFunction = 0x1B;
  static constexpr uint8_t kRevision = 5;

  explicit ResidentFossil(Machine& machine);

  // Port n (0 = COM1) is served on the line of COM port n; a port without a line is not.
  void SetResident(bool resident) { resident_ = resident; }

  void Int14(FossilRegisters& registers) override;

 private:
  class Ring {
   public:
    uint16_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kBufferSize; }
    uint8_t front() const { return bytes_[head_]; }
    void Push(uint8_t b) {
      bytes_[(head_ + count_) % kBufferSize] = b;
      ++count_;
    }
    uint8_t Pop() {
      uint8_t b = bytes_[head_];
      Drop(1);
      return b;
    }
    // The bytes from the front that lie in one piece (up to the end of the storage), and the
    // taking of the first count of them.
    std::span<const uint8_t> FrontRun() const {
      return {&bytes_[head_], std::min<size_t>(count_, kBufferSize - head_)};
    }
    void Drop(uint16_t count) {
      head_ = static_cast<uint16_t>((head_ + count) % kBufferSize);
      count_ = static_cast<uint16_t>(count_ - count);
    }
    void Clear() { head_ = count_ = 0; }
    void Attach(uint8_t* storage) { bytes_ = storage; }

   private:
    // Apart from the counts, so that the state of a port is a few bytes together.
    uint8_t* bytes_ = nullptr;
    uint16_t head_ = 0;
    uint16_t count_ = 0;
  };

  struct Port {
    Ring input;
    Ring output;
    uint8_t lineParams = 0;  // the 00h encoding
    bool lineParamsSet = false;
    bool dtr = true;
    bool rts = true;
    bool ctsRts = false;    // 0Fh bit 1: send while CTS is on; RTS off while the input is full
    bool obeyXoff = false;  // 0Fh bit 0: a received XOFF holds the output until XON
    bool sendXoff = false;  // 0Fh bit 3: XOFF when the input fills, XON when it has drained
    bool xoffReceived = false;
    bool xoffSent = false;
  };

  // The driver's interrupt work between two calls: received bytes into the input buffer,
  // buffered output onto the line, as far as flow control lets them. Returns the modem lines it
  // looked at, so that the status that follows need not read them again.
  static ModemInputs Serve(Port& port, Line& line);
  // Whether Serve, with the modem lines as inputs gives them, has anything to do: bytes
  // received, or buffered output that may go (or that goes into nothing, with no line attached).
  // Between two calls there mostly is nothing, and the modem lines are all there is to look at.
  static bool HasBytesToMove(const Port& port, Line& line, ModemInputs inputs);
  // Received bytes into the input buffer while there is room.
  static void TakeInput(Port& port, Line& line);
  // XOFF/XON and RTS by how full the input buffer is now.
  static void FollowInputLevel(Port& port, Line& line);
  // Whether buffered output may go onto the line now: flow control does not hold it and the
  // line (and a paced line's wire) has room.
  static bool OutputMayGo(const Port& port, Line& line, ModemInputs inputs);
  static void PushOutput(Port& port, Line& line, ModemInputs inputs);
  // The bytes that may go, onto the line as far as its room goes: flow control stays as it is
  // while they go.
  static void MoveOutput(Port& port, Line& line);
  static uint16_t Status(const Port& port, const Line& line, ModemInputs inputs);
  // Idle calls while the output buffer is full and a caller is there to empty it.
  ModemInputs WaitForRoom(Port& port, Line& line, ModemInputs inputs);
  // Function 01h.
  [[gnu::noinline]] void SendWait(Port& port, Line& line, FossilRegisters& registers);
  // Function 03h with bytes to move.
  [[gnu::noinline]] static void ReadStatus(Port& port, Line& line, FossilRegisters& registers);
  // Function 01h unless the byte only joins output held back: serves the line first, waits for
  // room, sends.
  [[gnu::noinline]] void SendServed(Port& port, Line& line, FossilRegisters& registers, ModemInputs inputs);
  // Every function but 01h and 03h.
  [[gnu::noinline]] void OtherFunction(Port& port, Line& line, FossilRegisters& registers);
  // These four are never inlined: a door makes a status call (03h) for nearly every byte it
  // sends, and most of them find nothing to move and return from Int14 itself. Inlined there,
  // the functions' registers and stack frame would be set up for every call.
  static void Initialise(Port& port, Line& line, FossilRegisters& registers);
  static void DriverInformation(const Port& port, FossilRegisters& registers);

  Machine& machine_;
  bool resident_ = true;
  std::array<Port, kPorts> ports_{};
  // Every port's two buffers in one block, left as the allocator gives it: the memory of a port
  // that is never used is never touched.
  std::unique_ptr<uint8_t[]> buffers_ =
      std::make_unique_for_overwrite<uint8_t[]>(std::size_t{kPorts} * 2 * kBufferSize);
};

}  // namespace qv
