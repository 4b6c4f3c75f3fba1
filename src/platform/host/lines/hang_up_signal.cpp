/*
 * Latches SIGHUP into a flag that nothing clears again.
 */
#include "platform/host/lines/hang_up_signal.h"

#include <csignal>

#include "platform/host/poller.h"

namespace qv::host {
namespace {

volatile sig_atomic_t hangUpSignal = 0;
void OnHangUpSignal(int) {
  // Set before the wake, so that a woken wait finds it.
  hangUpSignal = 1;
  WakeFromSignal();
}

}  // namespace

void InstallHangUpSignal() {
  // Zeroed flags leave out SA_RESTART: an interrupted read() fails with EINTR.
  struct sigaction action {};
  action.sa_handler = OnHangUpSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

bool HangUpSignalled() { return hangUpSignal != 0; }

}  // namespace qv::host
