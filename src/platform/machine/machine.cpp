#include "platform/machine/machine.h"

#include <algorithm>

#include "platform/bios.h"

namespace qv {
namespace {
// Tick n begins at n * kTicksPerSecondDenominator / kTicksPerSecondNumerator s after midnight.
constexpr uint64_t kTickNumerator = kTicksPerSecondNumerator;
constexpr uint64_t kTickDenominator = kTicksPerSecondDenominator;
}  // namespace

Machine::Machine(HostClock& clock, HostWait& wait) : clock_(clock), wait_(wait) {}

Machine::~Machine() = default;

uint16_t Machine::StandardBase(int comIndex) {
  static constexpr uint16_t kBases[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
  return kBases[comIndex];
}

int Machine::StandardIrq(int comIndex) {
  static constexpr int kIrqs[kComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
  return kIrqs[comIndex];
}

void Machine::AttachLine(int comIndex, std::unique_ptr<LineEndpoint> endpoint, UartKind kind, bool pace, uint16_t base,
                         int irq) {
  // A port wired again lets go of its old line and UART first, so nothing still reaches them.
  if (uarts_[comIndex]) {
    bus_.RemoveUart(uarts_[comIndex].get());
    RemoveIdleDevice(uarts_[comIndex].get());
    RemoveIdleDevice(lines_[comIndex].get());
    uarts_[comIndex].reset();
  }
  lines_[comIndex] = std::make_unique<Line>(std::move(endpoint), pace ? &clock_ : nullptr);
  // The COM index tells UARTs that share an IRQ apart.
  IrqLine irqLine(bus_.controllers(), irq != 0 ? irq : StandardIrq(comIndex), static_cast<unsigned>(comIndex));
  uarts_[comIndex] =
      std::make_unique<Uart>(irqLine, *lines_[comIndex], kind, base != 0 ? base : StandardBase(comIndex));
  // The line reads before its UART takes the bytes in.
  AddIdleDevice(lines_[comIndex].get());
  AddIdleDevice(uarts_[comIndex].get());
  bus_.AddUart(uarts_[comIndex].get());
}

void Machine::AddIdleDevice(IdleDevice* device) { idleDevices_.push_back(device); }

void Machine::RemoveIdleDevice(IdleDevice* device) {
  idleDevices_.erase(std::remove(idleDevices_.begin(), idleDevices_.end(), device), idleDevices_.end());
}

uint64_t Machine::MicrosToTick(uint32_t ticks) {
  uint64_t now = clock_.MicrosSinceMidnight();
  uint64_t tick = now * kTickNumerator / (kTickDenominator * 1000000);
  // First microsecond of that tick, rounded up so the counter has really moved on.
  uint64_t next = ((tick + ticks) * kTickDenominator * 1000000 + kTickNumerator - 1) / kTickNumerator;
  return next > now ? next - now : 1;
}

uint32_t Machine::TickCount() {
  // A day of the host clock is 1,573,043.5 ticks long, the BIOS day 1,573,040: the counter
  // stays at the last tick of its day for that fifth of a second, and is 0 from midnight on.
  uint64_t ticks = clock_.MicrosSinceMidnight() * kTickNumerator / (kTickDenominator * 1000000);
  return static_cast<uint32_t>(std::min<uint64_t>(ticks, TicksPerDay - 1));
}

// A key already in the buffer means the program is not idle: look at the host, but do not wait,
// so a key that arrived in the previous idle call is served at once. A program that idles again
// with the key still there waits for something else (time, the line), and then it waits.
void Machine::Idle(int32_t ticks) {
  bool keyWaiting = keyboard_.KeyWaiting();
  bool look = keyWaiting && !keyWaitingAtLastIdle_;
  keyWaitingAtLastIdle_ = keyWaiting;
  IdleUpTo(look ? 0 : MicrosToTick(static_cast<uint32_t>(std::max(ticks, 1))));
}

void Machine::IdleUpTo(uint64_t micros) {
  const uint64_t pushed = keyboard_.Pushed();
  for (IdleDevice* device : idleDevices_) device->BeforeIdle();
  // A device that put keys in before the wait (the rest of a paste the buffer had no room for)
  // has them read at once, not after the wait.
  if (keyboard_.Pushed() != pushed) micros = 0;
  // What a device has to do by the clock ends the wait.
  for (IdleDevice* device : idleDevices_) micros = std::min(micros, device->MicrosToDue());
  wait_.Wait(static_cast<int64_t>(micros));
  for (IdleDevice* device : idleDevices_) device->AfterIdle();
  if (trace_ != nullptr) bus_.TraceIrqLines();  // what arrived may have raised a UART's line
  bus_.Boundary();
}

void Machine::Delay(uint64_t micros) {
  uint64_t start = clock_.MicrosSinceMidnight();
  for (;;) {
    const uint64_t elapsed = MicrosBetween(start, clock_.MicrosSinceMidnight());
    if (elapsed >= micros) return;
    IdleUpTo(std::min(micros - elapsed, MicrosToNextTick()));
  }
}

void Machine::DrainLines(uint64_t micros) {
  uint64_t start = clock_.MicrosSinceMidnight();
  for (;;) {
    bool waiting = false;
    for (const auto& line : lines_) {
      if (line == nullptr) continue;
      line->Flush();
      waiting = waiting || (line->connected() && line->Carrier() && line->outgoingCount() > 0);
    }
    const uint64_t elapsed = MicrosBetween(start, clock_.MicrosSinceMidnight());
    if (!waiting || elapsed >= micros) return;
    IdleUpTo(std::min(micros - elapsed, MicrosToNextTick()));
  }
}

void Machine::StartTrace(TraceSink& sink) {
  trace_ = std::make_unique<MachineTrace>(clock_, sink);
  tracedFossil_ = std::make_unique<TracedFossil>(fossil_, *trace_);
  bus_.SetTrace(trace_.get());
}

Platform Machine::Services(Dos& dos) {
  Platform platform;
  platform.dos = &dos;
  platform.screen = &screen_;
  platform.keyboard = &keyboard_;
  platform.bios = &bios_;
  platform.serial = &bus_;
  platform.fossil = tracedFossil_ ? static_cast<Fossil*>(tracedFossil_.get()) : &fossil_;
  return platform;
}

}  // namespace qv
