#include "platform/machine/transmit_pace.h"

#include "platform/serial_hardware.h"

namespace qv {
namespace {
constexpr uint64_t kNanosPerDay = 86400ull * 1000000000;
}

void TransmitPace::SetFraming(uint16_t divisor, uint8_t lineControl) {
  using namespace uart;
  // Start bit, data bits, parity, stop bits (1.5 for 5 data bits with two), in half bits.
  const uint64_t dataBits = 5 + (lineControl & kLcrWls);
  uint64_t halfBits = 2 * (1 + dataBits + ((lineControl & kLcrPen) ? 1 : 0));
  halfBits += (lineControl & kLcrStb) ? (dataBits == 5 ? 3 : 4) : 2;
  const uint64_t counts = divisor == 0 ? 65536 : divisor;
  characterNanos_ = halfBits * counts * 1000000000 / (uint64_t{2} * 115200);
}

uint64_t TransmitPace::Behind(uint64_t now) const {
  const uint64_t nowNanos = now * 1000;
  if (freeAtNanos_ <= nowNanos) return 0;
  const uint64_t behind = (freeAtNanos_ - nowNanos) / 1000;
  // Hours behind is a clock gone back to 0 at midnight: the wire is idle.
  constexpr uint64_t kMicrosPerHour = 3600ull * 1000000;
  return behind < kMicrosPerHour ? behind : 0;
}

void TransmitPace::Take(uint64_t now) {
  const uint64_t nowNanos = now * 1000;
  const uint64_t from = Behind(now) > 0 ? freeAtNanos_ : nowNanos;
  freeAtNanos_ = (from + characterNanos_) % kNanosPerDay;
}

}  // namespace qv
