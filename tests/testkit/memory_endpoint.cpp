/*
 * Serves a line from strings in memory, without waiting: Write moves what room allows into sent,
 * and Read takes from the front of toRead.
 */
#include "testkit/memory_endpoint.h"

#include <algorithm>
#include <memory>

namespace qv::testkit {

bool MemoryEndpoint::Open() {
  opened = true;
  return answers;
}

size_t MemoryEndpoint::Write(const uint8_t* data, size_t size) {
  ++writes;
  size_t n = std::min(size, room);
  // SIZE_MAX means no limit and is never used up; otherwise room 10 is 6 after 4 bytes, and at 0
  // Write takes nothing until the test raises it.
  if (room != SIZE_MAX) room -= n;
  sent.append(reinterpret_cast<const char*>(data), n);
  return n;
}

size_t MemoryEndpoint::Read(uint8_t* data, size_t size) {
  ++reads;
  size_t n = std::min(size, toRead.size());
  std::copy_n(toRead.begin(), n, data);
  toRead.erase(0, n);
  return n;
}

void MemoryEndpoint::SetModemOutputs(bool dtr, bool rts) {
  outputs.emplace_back(dtr, rts);
  if (onOutputs) onOutputs(dtr, rts);
}

bool MemoryEndpoint::ReadModemInputs(ModemInputs& in) {
  if (device) in = inputs;
  return device;
}

MemoryEndpoint* AttachMemoryLine(Machine& machine, int comIndex, bool paced) {
  auto endpoint = std::make_unique<MemoryEndpoint>();
  // Taken before the move empties endpoint.
  MemoryEndpoint* attached = endpoint.get();
  machine.AttachLine(comIndex, std::move(endpoint), UartKind::k16550A, paced);
  return attached;
}

}  // namespace qv::testkit
