// The software PC: one object that owns the devices the door's drivers program (text screen,
// keyboard buffer, UARTs, interrupt controllers and the I/O bus, resident FOSSIL driver, BIOS),
// wired to the host's resources handed to it at start-up.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine/host_services.h"
#include "platform/machine/io_bus.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/line.h"
#include "platform/machine/machine_bios.h"
#include "platform/machine/machine_trace.h"
#include "platform/machine/resident_fossil.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/uart.h"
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
  IoBus& bus() { return bus_; }

  // COM port n (index 0-7) wired to a line: a UART of the kind at its address and IRQ (the
  // standard ones unless base and irq are given). Without a line nothing is at that address.
  static constexpr int kComPorts = 8;
  void AttachLine(int comIndex, std::unique_ptr<LineEndpoint> endpoint, UartKind kind = UartKind::k16550A,
                  bool pace = false, uint16_t base = 0, int irq = 0);
  // The standard I/O base and IRQ of COM port n (COM3 and COM4 as on an AT).
  static uint16_t StandardBase(int comIndex);
  static int StandardIrq(int comIndex);
  // Null when the port has no line.
  Line* line(int comIndex) { return lines_[comIndex].get(); }
  Uart* uart(int comIndex) { return uarts_[comIndex].get(); }

  // An instruction boundary outside port I/O (a tick-counter read): pending interrupts run.
  void InstructionBoundary() { bus_.Boundary(); }
  ResidentFossil& fossil() { return fossil_; }

  // A device wired to a host resource takes part in every idle call from now on.
  void AddIdleDevice(IdleDevice* device);
  void RemoveIdleDevice(IdleDevice* device);

  // The idle call: every device flushes its output, the host waits for input or until the
  // tick counter has moved on by ticks (the next tick boundary for 1 or less), or until a device
  // has something to do by the clock (IdleDevice::MicrosToDue: a serial device's modem lines
  // are looked at every second), every device takes in what arrived, and pending interrupts are
  // delivered. With a keystroke already waiting for the program it only looks, without waiting.
  void Idle(int32_t ticks = 1);
  // Idle calls until micros have passed on the host clock (each wait bounded by the next tick).
  void Delay(uint64_t micros);
  // At the end of the program: idle calls until every line has written what waits to go out,
  // for at most micros, so the caller gets the door's last bytes.
  void DrainLines(uint64_t micros);

  // Microseconds from now to the next tick of the BIOS tick counter, and to the tick ticks on.
  uint64_t MicrosToNextTick() { return MicrosToTick(1); }
  uint64_t MicrosToTick(uint32_t ticks);
  // The BIOS tick counter: ticks since midnight at 1675/92 per second.
  uint32_t TickCount();

  // Traces the machine into sink from now on (see MachineTrace); before Services, whose FOSSIL
  // is then the traced one. The sink outlives the machine's use.
  void StartTrace(TraceSink& sink);

  // The platform services of this machine, with the host's DOS file service.
  Platform Services(Dos& dos);

 private:
  void IdleUpTo(uint64_t micros);

  HostClock& clock_;
  HostWait& wait_;
  std::vector<IdleDevice*> idleDevices_;
  bool keyWaitingAtLastIdle_ = false;  // a key was waiting at the last idle call
  TextScreen screen_{*this};
  KeyboardBuffer keyboard_{*this};
  MachineBios bios_{*this};
  IoBus bus_;
  std::array<std::unique_ptr<Line>, kComPorts> lines_;
  std::array<std::unique_ptr<Uart>, kComPorts> uarts_;
  ResidentFossil fossil_{*this};
  std::unique_ptr<MachineTrace> trace_;  // null: not traced
  std::unique_ptr<TracedFossil> tracedFossil_;
};

}  // namespace qv
