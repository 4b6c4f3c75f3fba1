// The BIOS keyboard buffer: keystrokes the host's keyboard (the console) puts in at idle points,
// read as the BIOS standard read gives them, with the Ctrl-Break flag and the shift state.
#pragma once
#include <array>
#include <cstdint>

#include "platform/keyboard.h"

namespace qv {

class Machine;

class KeyboardBuffer : public Keyboard {
 public:
  // The BIOS buffer holds 15 keystrokes; further keys are dropped until there is room.
  static constexpr int kCapacity = 15;

  explicit KeyboardBuffer(Machine& machine);

  bool KeyWaiting() override { return count_ > 0; }
  bool PeekKey(BiosKey& key) override {
    if (count_ == 0) return false;
    key = ring_[head_].key;
    return true;
  }
  // Waits through the machine's idle calls until a keystroke is there.
  BiosKey ReadKey() override;
  bool TakeBreak() override;
  uint8_t ShiftFlags() override { return shiftFlags_; }

  // A keystroke from the host with the shift state it came with; false when the buffer is full.
  bool Push(BiosKey key, uint8_t shiftFlags = 0);
  bool Full() const { return count_ == kCapacity; }
  // Keystrokes put in so far: the idle call does not sleep on keys put in just before it.
  uint64_t Pushed() const { return pushed_; }
  // Ctrl-Break: empties the buffer, puts in a keystroke that reads as character 3 and raises
  // the break flag.
  void PushBreak();

 private:
  struct Entry {
    BiosKey key;
    uint8_t shiftFlags;
  };
  Machine& machine_;
  std::array<Entry, kCapacity> ring_{};
  int head_ = 0;
  int count_ = 0;
  bool break_ = false;
  uint64_t pushed_ = 0;
  uint8_t shiftFlags_ = 0;
};

}  // namespace qv
