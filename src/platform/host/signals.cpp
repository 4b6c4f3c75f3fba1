#include "platform/host/signals.h"

#include <signal.h>

#include "platform/host/console/snapshot.h"
#include "platform/host/messages.h"
#include "platform/host/poller.h"
#include "support/exit_chain.h"

namespace qv::host {
namespace {
volatile sig_atomic_t snapshotRequested = 0;
volatile sig_atomic_t breakRequested = 0;
volatile sig_atomic_t terminateRequested = 0;

void OnSignal(int signal) {
  if (signal == SIGUSR1) snapshotRequested = 1;
  if (signal == SIGINT) breakRequested = 1;
  if (signal == SIGTERM) terminateRequested = 1;
  WakeFromSignal();
}

bool Take(volatile sig_atomic_t& flag) {
  if (!flag) return false;
  // Cleared before the caller acts, so a signal that comes during the action is seen at the next
  // call.
  flag = 0;
  return true;
}
}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // Interrupted reads and writes resume, but ppoll() still fails with EINTR, so a signal ends the
  // idle wait.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool TakeSnapshotRequest() { return Take(snapshotRequested); }
bool TakeBreakRequest() { return Take(breakRequested); }
bool TakeTerminateRequest() { return Take(terminateRequested); }
bool EndRequested() { return breakRequested || terminateRequested; }
bool TerminateRequested() { return terminateRequested != 0; }

SignalDevice::SignalDevice(Machine& machine, std::string snapshotPath)
    : machine_(machine), snapshotPath_(std::move(snapshotPath)) {
  machine_.AddIdleDevice(this);
}

SignalDevice::~SignalDevice() { machine_.RemoveIdleDevice(this); }

uint64_t SignalDevice::MicrosToDue() {
  return snapshotRequested || breakRequested || terminateRequested ? 0 : kNothingDue;
}

void SignalDevice::AfterIdle() {
  if (TakeBreakRequest()) machine_.keyboard().PushBreak();
  if (TakeSnapshotRequest() && !snapshotPath_.empty()) WriteSnapshot(machine_.screen(), snapshotPath_);
  if (TakeTerminateRequest()) {
    Tell("SIGTERM: the door ends through the session end");
    Halt(qv::kExitAbnormal);
  }
}

}  // namespace qv::host
