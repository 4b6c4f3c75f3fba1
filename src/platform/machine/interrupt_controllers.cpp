#include "platform/machine/interrupt_controllers.h"

#include <bit>

#include "platform/machine/irq_line.h"

namespace qv {
using namespace pic;

IrqLine::IrqLine(InterruptControllers& controllers, int irq, unsigned source) {
  if (irq == kCascadeIrq) irq = 9;  // on an AT, IRQ 2 of the bus is wired to IRQ 9
  if (irq < 0 || irq > 15 || source > 31) return;
  controllers_ = &controllers;
  irq_ = irq;
  sourceBit_ = 1u << source;
}

void InterruptControllers::Controller::Command(uint8_t value) {
  if (value & kIcw1) {
    // ICW2 (vector base) follows, ICW3 unless single, ICW4 if asked for. Triggering (LTIM) is
    // taken as edge, the only one an AT's ISA inputs use.
    mask = 0;
    request = 0;
    inService = 0;
    readInService = false;
    expectIcw4 = value & kIcw1Ic4;
    single = value & kIcw1Single;
    initStep = 2;
  } else if ((value & kCommandKind) == kOcw3) {
    if (value & kOcw3Rr) readInService = value & kOcw3Ris;
  } else {
    // OCW2. Priorities stay fixed: a rotating end of interrupt ends as the plain one does.
    switch (value & (kOcw2Sl | kOcw2Eoi)) {
      case kEoi:                                           // the highest priority one in service
        inService &= static_cast<uint8_t>(inService - 1);  // clears the lowest set bit
        break;
      case kSpecificEoi: inService &= static_cast<uint8_t>(~IrqBit(value & kOcw2Level)); break;
      default: break;
    }
  }
}

void InterruptControllers::Controller::Data(uint8_t value) {
  switch (initStep) {
    case 2:
      vectorBase = value & kIcw2VectorMask;
      initStep = !single ? 3 : expectIcw4 ? 4 : 0;
      break;
    case 3: initStep = expectIcw4 ? 4 : 0; break;  // ICW3: the cascade is wired as on an AT
    case 4: initStep = 0; break;                   // ICW4: 8086 mode, ends of interrupt by command
    default: mask = value; break;                  // OCW1
  }
}

InterruptControllers::InterruptControllers() {
  // IRQ 0-7 at vectors 08h-0Fh, IRQ 8-15 at 70h-77h; the timer, keyboard, cascade and
  // diskette lines unmasked, the serial and parallel ones masked.
  primary_.vectorBase = kBiosPrimaryVectors;
  primary_.mask = 0xB8;
  secondary_.vectorBase = kBiosSecondaryVectors;
  secondary_.mask = 0x9D;
}

uint8_t InterruptControllers::Read(uint16_t port) const {
  switch (port) {
    case kPrimaryCommand: return primary_.ReadCommand();
    case kPrimaryData: return primary_.mask;
    case kSecondaryCommand: return secondary_.ReadCommand();
    default: return secondary_.mask;
  }
}

void InterruptControllers::Write(uint16_t port, uint8_t value) {
  switch (port) {
    case kPrimaryCommand: primary_.Command(value); break;
    case kPrimaryData: primary_.Data(value); break;
    case kSecondaryCommand: secondary_.Command(value); break;
    default: secondary_.Data(value); break;
  }
  // Only the secondary's state feeds the cascade input; a device on IRQ 8-15 keeps it up to
  // date itself (SetSource).
  if (port == kSecondaryCommand || port == kSecondaryData) UpdateCascade();
}

void InterruptControllers::SetSecondaryInput(int line, bool high) {
  secondary_.SetInput(line, high);
  UpdateCascade();
}

void InterruptControllers::UpdateCascade() {
  primary_.SetInput(kCascadeIrq, (secondary_.request & ~secondary_.mask) && secondary_.Highest() >= 0);
}

bool InterruptControllers::Acknowledge(int& irq, uint8_t& vector) {
  while (Requesting()) {
    const int line = primary_.Highest();
    if (line < 0) return false;
    primary_.Accept(line);
    if (line != kCascadeIrq) {
      irq = line;
      vector = PrimaryVector(line);
      return true;
    }
    const int secondaryLine = secondary_.Highest();
    if (secondaryLine < 0) {
      // The request went away before it was taken: nothing to run.
      primary_.inService &= static_cast<uint8_t>(~IrqBit(kCascadeIrq));
      UpdateCascade();
      continue;
    }
    secondary_.Accept(secondaryLine);
    UpdateCascade();
    irq = kFirstSecondaryIrq + secondaryLine;
    vector = static_cast<uint8_t>(secondary_.vectorBase + secondaryLine);
    return true;
  }
  return false;
}

void InterruptControllers::MaskIrq(int irq) {
  if (irq >= kFirstSecondaryIrq) {
    secondary_.mask |= IrqBit(irq);
    UpdateCascade();
  } else {
    primary_.mask |= IrqBit(irq);
  }
}

void InterruptControllers::EndOfInterrupt(int irq) {
  if (irq >= kFirstSecondaryIrq) secondary_.Command(kEoi);
  primary_.Command(kEoi);
  UpdateCascade();
}

}  // namespace qv
