// A line endpoint in memory: what the door writes lands in sent, the test queues what the
// caller types in toRead, room limits how much the endpoint takes, and device makes it a real
// serial device with its own modem inputs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/line.h"
#include "platform/machine/machine.h"

namespace qv::testkit {

struct MemoryEndpoint : LineEndpoint {
  std::string sent;
  std::string toRead;
  size_t room = SIZE_MAX;
  bool hungUp = false;
  bool opened = false;
  bool answers = true;  // Open finds a call
  bool device = false;
  ModemInputs inputs{true, true, true, false};
  std::vector<std::pair<bool, bool>> outputs;         // DTR and RTS as set, in order
  std::function<void(bool dtr, bool rts)> onOutputs;  // runs as each is set
  uint32_t rate = 0;
  int writes = 0, reads = 0;  // calls of Write and Read, as a real endpoint makes system calls

  bool Open() override;
  size_t Write(const uint8_t* data, size_t size) override;
  size_t Read(uint8_t* data, size_t size) override;
  bool HungUp() const override { return hungUp; }
  bool ReadModemInputs(ModemInputs& in) override;
  void SetModemOutputs(bool dtr, bool rts) override;
  uint32_t NativeRate() override { return rate; }
  void Watch(bool, bool) override {}
};

// Wires a new memory endpoint to COM port comIndex of machine (which owns it), paced when asked,
// and returns it.
MemoryEndpoint* AttachMemoryLine(Machine& machine, int comIndex, bool paced = false);

}  // namespace qv::testkit
