// The software PC's BIOS: the tick counter derived from the host clock, an AT's model byte and
// configuration table, and the multitasker idle calls, which are the machine's idle call.
#pragma once
#include <cstdint>

#include "platform/bios.h"

namespace qv {

class Machine;

class MachineBios : public Bios {
 public:
  explicit MachineBios(Machine& machine) : machine_(machine) {}

  uint32_t TickCount() override;
  uint8_t ModelByte() override { return 0xFC; }
  // A PC/AT: model FCh, submodel 01h; a secondary 8259, a real-time clock and the key intercept.
  bool SystemConfiguration(uint8_t& model, uint8_t& submodel, uint8_t& feature1) override;
  void IdleInt15() override;
  void IdleInt2F() override;
  void IdleInt15For(int32_t ticks) override;

 private:
  Machine& machine_;
};

}  // namespace qv
