/*
 * Keeps keystrokes in a ring that Push fills at the back and ReadKey empties from the front,
 * idling the machine while it is empty.
 */
#include "platform/machine/keyboard_buffer.h"

#include "platform/machine/machine.h"

namespace qv {

KeyboardBuffer::KeyboardBuffer(Machine& machine) : machine_(machine) {}

BiosKey KeyboardBuffer::ReadKey() {
  while (count_ == 0) machine_.Idle();
  Entry entry = ring_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  shiftFlags_ = entry.shiftFlags;
  return entry.key;
}

bool KeyboardBuffer::TakeBreak() {
  bool pressed = break_;
  break_ = false;
  return pressed;
}

bool KeyboardBuffer::Push(BiosKey key, uint8_t shiftFlags) {
  if (count_ == kCapacity) return false;
  // With head_ 13 and count_ 4, the slot is 17 % 15 = 2.
  ring_[(head_ + count_) % kCapacity] = Entry{key, shiftFlags};
  ++count_;
  ++pushed_;
  return true;
}

void KeyboardBuffer::PushBreak() {
  // Emptying first guarantees room, so the Push below cannot fail.
  count_ = 0;
  break_ = true;
  Push(BiosKey{3, 0}, kShiftCtrl);
}

}  // namespace qv
