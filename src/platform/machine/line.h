// A line of the software PC: what a serial device (a UART, the resident FOSSIL driver) is wired
// to. The device sees bytes and modem lines only; the system calls are the endpoint's, and they
// happen in large reads and writes at idle points, never once per byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine/host_services.h"
#include "platform/machine/transmit_pace.h"

namespace qv {

// The modem inputs of a device that has its own (a real serial line).
struct ModemInputs {
  bool dcd = false;
  bool cts = false;
  bool dsr = false;
  bool ri = false;
};

// The host side of a line: one byte stream (a tty, a descriptor, a socket, a pty, telnet on any
// of them). Every call returns at once; nothing blocks except Open on a line that waits for a
// caller.
class LineEndpoint {
 public:
  virtual ~LineEndpoint() = default;
  // Makes the connection (connect, or wait for one caller); false when there is no call.
  virtual bool Open() = 0;
  // Writes what the endpoint takes now; returns how many bytes it took. A peer that has gone
  // is a hang-up, not an error.
  virtual size_t Write(const uint8_t* data, size_t size) = 0;
  // Reads what is at hand, up to size bytes; 0 when nothing is (or after a hang-up).
  virtual size_t Read(uint8_t* data, size_t size) = 0;
  // The peer has gone (or the call was shut down): no more bytes either way.
  virtual bool HungUp() const = 0;
  // A real serial device fills in its modem inputs and returns true; a stream returns false.
  virtual bool ReadModemInputs(ModemInputs& inputs) = 0;
  // The device's DTR and RTS. A real serial device gets them on its lines; on a stream DTR going
  // from on to off ends the call.
  virtual void SetModemOutputs(bool dtr, bool rts) = 0;
  // A break on a real serial device's line.
  virtual void SetBreak(bool on) { (void)on; }
  // The device's own line rate in bits per second, 0 when it has none.
  virtual uint32_t NativeRate() { return 0; }
  // What the next idle wait should wake for: input (there is room for it), output (bytes wait).
  virtual void Watch(bool input, bool output) = 0;
  // Microseconds until bytes the endpoint holds become input with nothing more arriving (0: at
  // hand now, where no descriptor shows them); kNoHeldInput when it holds none. The idle wait
  // that reads the line lasts no longer.
  static constexpr uint64_t kNoHeldInput = UINT64_MAX;
  virtual uint64_t MicrosToHeldInput() { return kNoHeldInput; }
  // On: bytes pass unchanged both ways (a file transfer's protocol), through whatever makes the
  // caller's terminal of the bytes (the line encoding, the key forms); off: back to that, from
  // a fresh state. What only carries bytes (a descriptor, telnet) stays as it is.
  virtual void SetTransparent(bool on) { (void)on; }
};

// Bytes in order, appended at the back and taken from the front, stored contiguously so that a
// single read() or write() moves a whole run of them.
class ByteQueue {
 public:
  size_t size() const { return end_ - start_; }
  bool empty() const { return end_ == start_; }
  const uint8_t* data() const { return bytes_.data() + start_; }
  uint8_t front() const { return bytes_[start_]; }
  void push_back(uint8_t byte) {
    if (end_ == bytes_.size()) Reserve(1);
    bytes_[end_++] = byte;
  }
  void Consume(size_t count);
  void Clear() { start_ = end_ = 0; }
  // Room for count more bytes at the back; Commit tells how many were filled in.
  [[gnu::cold]] uint8_t* Reserve(size_t count);
  void Commit(size_t filled) { end_ += filled; }

 private:
  std::vector<uint8_t> bytes_;  // only grows: the storage is reused
  size_t start_ = 0;
  size_t end_ = 0;
};

class Line : public IdleDevice {
 public:
  // Outgoing bytes are written at the idle call; once this many wait the line takes no more
  // (the device drops CTS) until the endpoint has drained them.
  static constexpr size_t kHighMark = 4096;
  // Incoming bytes are read up to this many ahead of the device, in pieces of at least
  // kReadPiece (a caller's keys come a few at a time) that grow while reads come back full, so
  // the storage grows only as far as a caller really runs ahead and a flood still costs few
  // reads.
  static constexpr size_t kInputAhead = 65536;
  static constexpr size_t kReadPiece = 256;

  // paceClock: the line sends at the rate its driver sets (TransmitPace), timed by that clock;
  // null: as fast as the endpoint takes the bytes.
  explicit Line(std::unique_ptr<LineEndpoint> endpoint, HostClock* paceClock = nullptr);

  // Connects on the device's first use; later calls do nothing.
  void Connect();
  bool connected() const { return connected_; }

  // Output. CanSend is false while the endpoint has not drained the high mark's worth.
  bool CanSend() const { return outgoing_.size() < kHighMark; }
  void Send(uint8_t byte) {
    // With no call on the line the bytes go nowhere, as out of a UART with no cable.
    if (!up_) return;
    outgoing_.push_back(byte);
    if (outgoing_.size() == kHighMark) ++inputsVersion_;  // CTS drops
    if (paced()) [[unlikely]]
      TakeWireTime();
  }
  size_t outgoingCount() const { return outgoing_.size(); }
  // Pacing. A driver asks before each byte it sends whether the wire has room for it: always
  // on a line that is not paced; on a paced one not while the wire is a slack's worth behind,
  // and the line is then due once its wire is idle. Each byte sent takes its time on the wire.
  bool paced() const { return paceClock_ != nullptr; }
  bool PaceRoom() { return !paced() || PacedRoom(); }
  // A paced line's wire still sends what it was handed.
  bool WireBusy() { return paced() && pace_.Behind(paceClock_->MicrosSinceMidnight()) > 0; }
  // The rate and framing the driver set: a divisor of 115,200 bps (0 is 65,536) and the line
  // control register's framing bits.
  void SetFraming(uint16_t divisor, uint8_t lineControl) { pace_.SetFraming(divisor, lineControl); }
  // The divisor of the rate the host left the line at: its own rate, else 115,200 bps.
  uint16_t HostDivisor() {
    const uint32_t rate = NativeRate();
    return static_cast<uint16_t>(rate > 0 && rate <= 115200 ? 115200 / rate : 1);
  }
  // Writes what waits, as far as the endpoint takes it now.
  void Flush();
  // Drops what waits to go out (the FOSSIL driver's purge).
  void PurgeOutput() {
    outgoing_.Clear();
    ++inputsVersion_;
  }

  // Input: bytes read from the endpoint and not yet taken.
  size_t incomingCount() const { return incoming_.size(); }
  bool ByteAtHand() const { return !incoming_.empty(); }
  uint8_t PeekByte() const { return incoming_.front(); }
  uint8_t TakeByte();
  void PurgeInput() { incoming_.Clear(); }

  // Modem inputs: a real device's own, else DCD while the call is up, DSR while the line is
  // open, CTS while the line takes more output, RI never.
  ModemInputs Inputs() const {
    if (!connected_) return ModemInputs{};
    if (hasModemLines_) {
      const ModemInputs& device = deviceInputs_;
      return ModemInputs{device.dcd && up_, device.cts && CanSend(), device.dsr, device.ri};
    }
    return ModemInputs{up_, up_ && CanSend(), !shutDown_, false};
  }
  bool Carrier() const { return Inputs().dcd; }
  // Counts the changes that can move Inputs(): a device that saw the same count has nothing
  // new to look at.
  uint32_t inputsVersion() const { return inputsVersion_; }
  // Modem outputs; only changes reach the endpoint.
  void SetOutputs(bool dtr, bool rts);
  void SetBreak(bool on);
  uint32_t NativeRate() { return endpoint_->NativeRate(); }
  // The endpoint's transparency (LineEndpoint::SetTransparent), switched between the bytes sent
  // before and those sent after: false, and nothing switched, while bytes sent before still wait
  // to be written.
  bool SetTransparent(bool on);

  // Before the wait: write what waits and say what to wait for. After: write again if the
  // endpoint had no room, read what arrived, read the modem lines.
  void BeforeIdle() override;
  void AfterIdle() override;
  // When a paced wire that holds a sender back is idle again, and when the endpoint's held input
  // is due while the line has room to read a piece of it.
  uint64_t MicrosToDue() override;

 private:
  void Read();
  [[gnu::cold]] bool PacedRoom();
  [[gnu::cold]] void TakeWireTime() { pace_.Take(paceClock_->MicrosSinceMidnight()); }
  // After every call into the endpoint: the call is up until it hangs up, and the modem inputs
  // may have moved.
  void UpdateCallState() {
    up_ = connected_ && !shutDown_ && !endpoint_->HungUp();
    ++inputsVersion_;
  }

  std::unique_ptr<LineEndpoint> endpoint_;
  bool connected_ = false;
  bool up_ = false;  // connected and not hung up, as of the last call into the endpoint
  // Connect has opened the endpoint, or tried to.
  bool connectTried_ = false;
  bool shutDown_ = false;  // DTR dropped on a stream: the call is over
  bool dtr_ = true;
  bool rts_ = true;
  bool hasModemLines_ = false;
  ModemInputs deviceInputs_;
  ByteQueue outgoing_;
  ByteQueue incoming_;
  size_t readPiece_ = kReadPiece;  // the next read's size: grows in a burst, shrinks at rest
  uint32_t inputsVersion_ = 0;
  HostClock* paceClock_;
  TransmitPace pace_;
  bool paceHeldBack_ = false;  // a sender found no room on the paced wire
};

}  // namespace qv
