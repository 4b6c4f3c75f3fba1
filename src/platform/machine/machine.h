// The software PC: one object that owns the devices the door's drivers program (text screen,
// keyboard buffer, UARTs and interrupt controllers, resident FOSSIL driver, BIOS), wired to the
// host's resources handed to it at start-up.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/machine/host_services.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/machine_bios.h"
#include "platform/machine/text_screen.h"
#include "platform/platform.h"

namespace qv {

class Machine {
 public:
  Machine(HostClock& clock, HostWait& wait);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  HostClock& clock() { return clock_; }
  TextScreen& screen() { return screen_; }
  KeyboardBuffer& keyboard() { return keyboard_; }

  // A device wired to a host resource takes part in every idle call from now on.
  void AddIdleDevice(IdleDevice* device);
  void RemoveIdleDevice(IdleDevice* device);

  // The idle call: every device flushes its output, the host waits for input or the next tick
  // boundary (never longer), every device takes in what arrived, and pending interrupts are
  // delivered. With a keystroke already waiting for the program it only looks, without waiting.
  void Idle();
  // Idle calls until micros have passed on the host clock (each wait bounded by the next tick).
  void Delay(uint64_t micros);

  // Microseconds from now to the next tick of the BIOS tick counter.
  uint64_t MicrosToNextTick();
  // The BIOS tick counter: ticks since midnight at 1675/92 per second.
  uint32_t TickCount();

  // The platform services of this machine, with the host's DOS file service.
  Platform Services(Dos& dos);

 private:
  void IdleUpTo(uint64_t micros);

  HostClock& clock_;
  HostWait& wait_;
  std::vector<IdleDevice*> idleDevices_;
  bool lookedForKey_ = false;  // a key was waiting at the last idle call
  TextScreen screen_{*this};
  KeyboardBuffer keyboard_{*this};
  MachineBios bios_{*this};
};

}  // namespace qv
