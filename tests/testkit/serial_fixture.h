// A software PC with COM1 wired to a socket pair: the tests play the driver on its ports and
// the caller on the peer's end.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/machine/machine.h"
#include "testkit/testkit.h"

namespace qv::testkit {

class SerialFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kBase = 0x3F8;

  void Attach(UartKind kind = UartKind::k16550A, bool pace = false, uint16_t base = 0, int irq = 0) {
    SocketPairLine line = MakeSocketPairLine();
    peer = std::move(line.peer);
    machine.AttachLine(0, std::move(line.endpoint), kind, pace, base, irq);
  }
  uint8_t In(uint8_t offset) { return machine.bus().In(static_cast<uint16_t>(base() + offset)); }
  void Out(uint8_t offset, uint8_t value) { machine.bus().Out(static_cast<uint16_t>(base() + offset), value); }
  uint16_t base() { return machine.uart(0)->base(); }
  // The caller sends bytes and the machine takes them in at an idle call.
  void Arrive(const std::string& bytes) {
    peer->Send(bytes);
    machine.Idle();
  }

  FakeClock clock;
  FakeWait wait{clock};
  Machine machine{clock, wait};
  std::unique_ptr<LinePeer> peer;
};

}  // namespace qv::testkit
