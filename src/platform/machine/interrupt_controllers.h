// The PC's two 8259A interrupt controllers: the primary at 20h/21h with IRQ 0-7, the secondary
// at A0h/A1h with IRQ 8-15, cascaded on the primary's input 2. Devices drive the inputs through
// IrqLine handles; the processor's side (IoBus) asks whether the primary requests an interrupt
// and acknowledges it, and programs both through their ports.
#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "platform/serial_hardware.h"

namespace qv {

class InterruptControllers {
 public:
  // As a DOS PC's BIOS leaves them.
  InterruptControllers();

  // 20h, 21h, A0h and A1h.
  static bool IsPort(uint16_t port) { return (port & 0xFF7E) == pic::kPrimaryCommand; }
  uint8_t Read(uint16_t port) const;
  void Write(uint16_t port, uint8_t value);

  // The level one device drives onto IRQ irq (0-15, already within range; IrqLine checks it).
  // The input is high while any device holds it high; a rising input latches a request.
  // Every byte a UART sends raises and lowers its line once: inline.
  void SetSource(int irq, uint32_t sourceBit, bool high) {
    sources_[irq] = high ? sources_[irq] | sourceBit : sources_[irq] & ~sourceBit;
    const bool level = sources_[irq] != 0;
    if (irq < pic::kFirstSecondaryIrq) {
      primary_.SetInput(irq, level);
    } else {
      SetSecondaryInput(irq - pic::kFirstSecondaryIrq, level);
    }
  }

  // The primary's interrupt output: a request that is not masked. One in service of the same
  // or a higher priority may still hold it off, which Acknowledge finds out.
  bool Requesting() const { return (primary_.request & ~primary_.mask) != 0; }
  // The interrupt acknowledge: the request to take now goes into service, and irq and vector
  // are set to it. False when nothing may be taken.
  bool Acknowledge(int& irq, uint8_t& vector);
  // The vector the primary gives IRQ irq (0-7).
  uint8_t PrimaryVector(int irq) const { return static_cast<uint8_t>(primary_.vectorBase + irq); }

  // For the BIOS's handler of an IRQ nobody took over: the IRQ masked, and a non-specific end
  // of interrupt to its controller (and the primary).
  void MaskIrq(int irq);
  void EndOfInterrupt(int irq);

 private:
  // One 8259A.
  struct Controller {
    uint8_t mask = 0xFF;
    uint8_t request = 0;
    uint8_t inService = 0;
    uint8_t inputs = 0;  // the input lines' levels
    uint8_t vectorBase = 0;
    bool readInService = false;  // OCW3 chose the in-service register for reads of the command port
    int initStep = 0;            // the next word of an initialisation sequence (2-4), or 0
    bool expectIcw4 = false;
    bool single = false;
    // The input line that would be taken now, or -1: line 0 has the highest priority, the first
    // line that is waiting or in service decides, and one in service holds off its own and
    // every lower priority.
    [[gnu::always_inline]] int Highest() const {
      const uint8_t either = static_cast<uint8_t>((request & ~mask) | inService);
      if (either == 0) return -1;
      const int line = std::countr_zero(either);
      return (inService >> line) & 1 ? -1 : line;
    }
    void SetInput(int line, bool high) {
      const uint8_t bit = pic::IrqBit(line);
      if (high && !(inputs & bit)) request |= bit;  // edge triggered: only a rising line latches
      inputs = high ? inputs | bit : inputs & ~bit;
    }
    // The request on line goes into service.
    void Accept(int line) {
      request &= static_cast<uint8_t>(~pic::IrqBit(line));
      inService |= pic::IrqBit(line);
    }
    uint8_t ReadCommand() const { return readInService ? inService : request; }
    void Command(uint8_t value);
    void Data(uint8_t value);
  };

  [[gnu::cold]] void SetSecondaryInput(int line, bool high);
  // The secondary's output, on the primary's cascade input.
  void UpdateCascade();

  Controller primary_;
  Controller secondary_;
  std::array<uint32_t, 16> sources_{};  // per IRQ, the devices that hold it high
};

}  // namespace qv
