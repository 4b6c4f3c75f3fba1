// A serial service with no UART behind it: for tests of drivers that hold interrupts off around
// their work but program no UART (the FOSSIL driver). The interrupt flag reads as set, as on a
// PC running a program: a driver that puts it back turns interrupts on again.
#pragma once
#include "platform/serial.h"

namespace qv::testkit {

class NoInterrupts : public Serial {
 public:
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  bool SaveAndDisableInterrupts() override { return true; }
  void RestoreInterrupts(bool) override {}
  InterruptHandler GetVector(uint8_t) override { return nullptr; }
  void SetVector(uint8_t, InterruptHandler) override {}
};

}  // namespace qv::testkit
