// The caller's bytes through a UTF-8 line's decoding and key normalisation, and the door's bytes
// through both encodings, split at the first byte's place as reads and writes split them.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/host/lines/line_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = 1 + data[0] % size;
  std::vector<uint8_t> bytes(data + 1, data + size);
  qv::host::Utf8Decoder decoder;
  constexpr uint64_t kHold = 200000;
  qv::host::KeyNormaliser keys(true, kHold);
  std::vector<uint8_t> read(split + qv::host::KeyNormaliser::kMostHeld);
  // The reads come 0 to 450 ms apart, within the hold of a key's rest and past it.
  const uint64_t apart = (data[0] & 0x0F) * 30000;
  uint64_t now = 0;
  size_t taken = 0;
  for (size_t at = 0; at < bytes.size(); at += split, now += apart) {
    const size_t piece = std::min(split, bytes.size() - at);
    std::copy(bytes.begin() + at, bytes.begin() + at + piece, read.begin());
    size_t kept = decoder.Decode(read.data(), piece);
    if (kept > piece) std::abort();  // decoding never makes more bytes
    kept = keys.Normalise(read.data(), kept, now);
    taken += kept;
  }
  taken += keys.TakeHeld(read.data(), now + kHold + 1);
  // Keys never grow, and nothing is held back for ever.
  if (taken > bytes.size() || keys.MicrosToHeld(now + kHold + 1) != qv::host::KeyNormaliser::kNothingHeld) std::abort();
  for (qv::host::LineEncoding encoding : {qv::host::LineEncoding::kUtf8, qv::host::LineEncoding::kCp437}) {
    qv::host::LineEncoder encoder(encoding);
    qv::ByteQueue out;
    for (size_t at = 1; at < size; at += split) encoder.Encode(data + at, std::min(split, size - at), out);
    if (out.size() > 12 * size + 16) std::abort();  // a glyph is 3 bytes; a clear adds a home
  }
  std::string answer(reinterpret_cast<const char*>(data), size);
  qv::host::TakeCursorReport(answer);
  return 0;
}
