// BIOS services: the tick counter, the machine's model and the multitasker idle calls.
#pragma once
#include <cstdint>

namespace qv {

// The BIOS timer tick: kTicksPerSecondNumerator ticks in kTicksPerSecondDenominator seconds
// (about 18.2 a second), counted from midnight and back to 0 at TicksPerDay.
constexpr int64_t kTicksPerSecondNumerator = 1675;
constexpr int64_t kTicksPerSecondDenominator = 92;
constexpr int32_t TicksPerDay = 1573040;

class Bios {
 public:
  virtual ~Bios() = default;
  // The tick counter at 0040:006C: ticks since local midnight at the tick rate above, back to 0
  // at TicksPerDay. One consistent 32-bit value per read.
  virtual uint32_t TickCount() = 0;
  // The model byte at F000:FFFE (FCh a PC/AT).
  virtual uint8_t ModelByte() = 0;
  // Interrupt 15h, AH = C0h: false when the call is not supported (carry set); else the model,
  // submodel and feature byte 1 of the configuration table.
  virtual bool SystemConfiguration(uint8_t& model, uint8_t& submodel, uint8_t& feature1) = 0;
  // Interrupt 15h, AX = 1000h, and interrupt 2Fh, AX = 1680h: the program is idle. The software
  // PC flushes its output and waits for input or the next tick boundary here.
  virtual void IdleInt15() = 0;
  virtual void IdleInt2F() = 0;
  // IdleInt15 with the program's hint that nothing it watches by the clock changes before the
  // tick counter has moved on by ticks (1 or less: the next tick). The software PC then sleeps
  // up to that tick unless a key, a byte, a line change or a signal comes first (on a serial
  // device, whose modem lines nothing signals, a second at most). A BIOS that takes no hint
  // idles as without one.
  virtual void IdleInt15For(int32_t ticks) {
    (void)ticks;
    IdleInt15();
  }
};

}  // namespace qv
