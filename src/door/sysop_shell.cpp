#include "door/sysop_shell.h"

#include <string>

#include "comm/port_layer.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/session_port.h"
#include "door/sysop_console.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/idle.h"

namespace qv {
namespace {

constexpr uint16_t kDrainTicks = 10;

// A line for the caller, on both screens; a local session has no caller to tell.
void TellCaller(const ShortText& text) {
  if (doorSession.localMode) return;
  SetColour(7, 0);
  NewLine();
  WriteText(text);
}

// What waits to go out leaves before the door stops serving the line: the driver's ring to the
// line, then the line's write and the console's draw at the idle call.
void SendWhatWaits() {
  PortRecord* port = doorSession.port;
  if (!doorSession.localMode && port != nullptr && CarrierDetected(port) && !TransmitterEmpty(port))
    DrainOutput(port, kDrainTicks);
  GiveUpTimeSlice();
}

}  // namespace

void RunSysopShell() {
  SysopShell* shell = CurrentPlatform().sysopShell;
  std::string why = shell == nullptr ? "not available here" : shell->Unavailable();
  if (!why.empty()) {
    SysopNotice("DOS shell: " + why);
    return;
  }
  ReportEvent("Alt-J: the sysop stepped out to a shell");
  TellCaller("The sysop has stepped out for a moment, please wait...");
  SendWhatWaits();
  SuspendSessionPort();
  SysopShellResult result = shell->Run();
  ResumeSessionPort();
  GiveUpTimeSlice();  // what arrived meanwhile, a hang-up too, is taken in
  FlushKeys();
  if (doorSession.checkCarrier && !CarrierDetected(doorSession.port)) {
    ReportEvent("The caller hung up while the sysop was in the DOS shell");
    CheckCarrier();
  }
  TellCaller("The sysop is back, thank you for waiting.");
  ReportEvent(result.ran ? "the sysop is back from the shell" : "the sysop's shell did not start: " + result.reason);
  if (!result.ran) SysopNotice("DOS shell: " + result.reason);
}

}  // namespace qv
