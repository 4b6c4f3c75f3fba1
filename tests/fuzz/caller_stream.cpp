// The caller's bytes through telnet (undoubled, negotiation answered and taken out, line ends)
// and then the key decoding of the door, as the menu reads them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "door/keys.h"
#include "platform/host/lines/telnet_endpoint.h"
#include "testkit/test_door.h"

namespace {
// The raw line: the input in chunks of the sizes its first byte picks, what the door sends kept.
struct RawLine : qv::LineEndpoint {
  std::string toRead;
  size_t chunk = 1;
  std::string sent;
  bool Open() override { return true; }
  size_t Write(const uint8_t* data, size_t size) override {
    sent.append(reinterpret_cast<const char*>(data), size);
    return size;
  }
  size_t Read(uint8_t* data, size_t size) override {
    size_t n = std::min({size, toRead.size(), chunk});
    std::memcpy(data, toRead.data(), n);
    toRead.erase(0, n);
    return n;
  }
  bool HungUp() const override { return false; }
  bool ReadModemInputs(qv::ModemInputs&) override { return false; }
  void SetModemOutputs(bool, bool) override {}
  void Watch(bool, bool) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto raw = std::make_unique<RawLine>();
  RawLine* line = raw.get();
  line->chunk = 1 + data[0] % 64 * 256;
  line->toRead.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  qv::host::TelnetEndpoint telnet(std::move(raw));
  telnet.Open();
  std::string decoded;
  uint8_t buffer[4096];
  for (size_t n; (n = telnet.Read(buffer, sizeof buffer)) > 0 || !line->toRead.empty();)
    decoded.append(reinterpret_cast<const char*>(buffer), n);
  if (decoded.size() > size) std::abort();  // telnet only ever takes bytes out

  qv::testkit::TestDoor door;
  door.Remote();
  door.line.Send(decoded);
  door.Run([&] {
    while (!door.line.incoming.empty()) {
      qv::KeyCode key = qv::GetKey();
      if (key == 0) std::abort();  // byte 0 is never a key
    }
  });
  return 0;
}
