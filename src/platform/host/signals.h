// Signals the door takes while it runs: SIGUSR1 asks for a screen snapshot, SIGINT is the sysop's
// Ctrl-Break, SIGTERM ends the door through the session end with exit code 1. The handlers only
// set flags and wake the poller's wait (WakeFromSignal); SignalDevice acts on the flags after it.
#pragma once
#include <string>

#include "platform/machine/machine.h"

namespace qv::host {

// Installs the handlers; main() calls it before anything else runs. Their wake of the wait
// comes once the pipe it goes through is made (InstallSignalWake); until then only the flags.
void InstallSignalHandlers();
// True once for each arrival (arrivals between two calls count as one).
bool TakeSnapshotRequest();
bool TakeBreakRequest();
bool TakeTerminateRequest();
// A Ctrl-Break or a termination request has arrived and waits to be acted on.
bool EndRequested();
// A termination request (SIGTERM) has arrived and waits to be acted on.
bool TerminateRequested();

class SignalDevice : public IdleDevice {
 public:
  // snapshotPath empty: SIGUSR1 writes nothing.
  SignalDevice(Machine& machine, std::string snapshotPath);
  ~SignalDevice() override;
  SignalDevice(const SignalDevice&) = delete;
  SignalDevice& operator=(const SignalDevice&) = delete;

  void BeforeIdle() override {}
  // A Ctrl-Break goes into the keyboard buffer; a snapshot request writes the snapshot; a
  // termination request ends the program through the exit chain with code 1.
  void AfterIdle() override;
  // Now when a signal has arrived that is not acted on yet (one that came while no wait was
  // under way, or that a wait other than the idle call's ended).
  uint64_t MicrosToDue() override;

 private:
  Machine& machine_;
  std::string snapshotPath_;
};

}  // namespace qv::host
