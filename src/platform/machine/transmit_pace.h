// The pace of a serial line that sends at its rate (COMn.pace): each character takes its start
// bit, data bits, parity and stop bits at the divisor's rate of 115,200 bps, as the line control
// register frames it. The wire may run behind what was handed over by up to a slack, so that a
// busy paced line moves a slack's worth of bytes at each idle call instead of one byte each.
#pragma once
#include <cstdint>

namespace qv {

class TransmitPace {
 public:
  // How far the wire may run behind: about a hundred writes a second on a busy paced line.
  static constexpr uint64_t kSlackMicros = 10000;

  // The divisor (0 is 65,536) and the LCR's framing bits.
  void SetFraming(uint16_t divisor, uint8_t lineControl);
  // A character may be handed over at now (microseconds since midnight): the wire then runs no
  // further behind than the slack, or one character where a character takes longer.
  bool Room(uint64_t now) const { return Behind(now) + characterNanos_ / 1000 <= Allowance(); }
  // A character handed over at now.
  void Take(uint64_t now);
  // Microseconds until the wire has sent all it was handed; 0 when it has.
  uint64_t Behind(uint64_t now) const;

  uint64_t characterNanos() const { return characterNanos_; }

 private:
  uint64_t Allowance() const {
    const uint64_t character = characterNanos_ / 1000;
    return character > kSlackMicros ? character : kSlackMicros;
  }

  uint64_t characterNanos_ = 86806;  // divisor 1, 8N1
  uint64_t freeAtNanos_ = 0;         // when the wire has sent the last character handed over
};

}  // namespace qv
