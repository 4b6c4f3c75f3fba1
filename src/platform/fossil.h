// A resident FOSSIL driver, reached through software interrupt 14h with a register block.
#pragma once
#include <cstdint>

namespace qv {

struct FossilRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;          // port number from 0
  uint8_t* esdi = nullptr;  // ES:DI buffer (function 1Bh)
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

class Fossil {
 public:
  virtual ~Fossil() = default;
  // INT 14h: no resident driver leaves the registers as they were.
  virtual void Int14(FossilRegisters& registers) = 0;
};

}  // namespace qv
