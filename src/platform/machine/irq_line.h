// A device's interrupt request output, wired to one input of the interrupt controllers: the
// device raises and lowers it and knows nothing of what it reaches. Devices that share an IRQ
// each have a line of their own, and the controllers see the input high while any of them is.
#pragma once
#include <cstdint>

#include "platform/machine/interrupt_controllers.h"

namespace qv {

class IrqLine {
 public:
  // Wired to nothing: setting it reaches no controller.
  IrqLine() = default;
  // IRQ irq (0-15), told apart from other devices on it by source (0-31); anything else is
  // wired to nothing.
  IrqLine(InterruptControllers& controllers, int irq, unsigned source);

  bool high() const { return high_; }
  // The controllers' input it drives (9 for IRQ 2, as on an AT); 0 when wired to nothing.
  int irq() const { return irq_; }
  // Only a change reaches the controllers, where a rising line latches a request.
  void Set(bool high) {
    if (high == high_) return;
    high_ = high;
    if (controllers_ != nullptr) controllers_->SetSource(irq_, sourceBit_, high);
  }

 private:
  InterruptControllers* controllers_ = nullptr;
  int irq_ = 0;
  uint32_t sourceBit_ = 0;
  bool high_ = false;
};

}  // namespace qv
