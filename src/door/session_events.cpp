/*
 * Builds the session's events and the wording they share. The public functions pass through
 * Report, which adds the node and the caller from doorSession, so an event shows the session as it
 * stands at that moment.
 */
#include "door/session_events.h"

#include "door/session.h"
#include "door/session_end.h"
#include "door/session_port.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "support/format.h"

namespace qv {
namespace {

void Report(EventKind kind, std::string_view text, std::string_view file, uint8_t comPort) {
  const DoorSession& s = doorSession;
  // Until the drop file is read the name is empty, as for events raised in the first switch pass.
  const ShortText caller = s.dropFileRead ? s.dropFile.userName() : ShortText();
  platform::events().Report(DoorEvent{kind, SessionNode(), caller, text, file, comPort});
}

uint8_t SessionComPort() {
  const uint8_t comPort = doorSession.dropFile.comPort();
  // A port outside the range becomes 0 in the event, while SessionPortText still names the number
  // the drop file gave.
  return comPort >= 1 && comPort <= kLastComPort ? comPort : 0;
}

}  // namespace

void ReportEvent(std::string_view text, std::string_view file) { Report(EventKind::kNote, text, file, 0); }

void ReportPortEvent(EventKind kind, std::string_view text) { Report(kind, text, {}, SessionComPort()); }

ShortText ErrorCodeText(uint16_t code) {
  const ShortText number = "error " + IntToText(code);
  if (code == kDosSharingViolation) return number + " (sharing violation: another program holds the file)";
  const ShortText text = ErrorText(static_cast<uint8_t>(code));
  // The lookup above takes only the low byte, so 261 would find the text of 5; the test for codes
  // above 255 drops that text and leaves the bare number.
  return code > 255 || text == "Unkown." ? number : number + " (" + text + ")";
}

ShortText SessionPortText() {
  const DoorSession& s = doorSession;
  return "COM" + IntToText(s.dropFile.comPort()) + " through the " + PortDriverName(SessionPortDriver()) + " driver";
}

void ReportSessionStart() {
  const DoorSession& s = doorSession;
  // Returns before SessionRunMode, which would read door arguments from a record that was not
  // filled.
  if (!s.dropFileRead) {
    ReportEvent("start: no drop file, local");
    return;
  }
  const int16_t runMode = SessionRunMode();
  ShortText what = runMode == 0                    ? ShortText("menu")
                   : runMode >= 1 && runMode <= 10 ? "bulletin " + IntToText(runMode)
                                                   : "run mode " + IntToText(runMode) + " (nothing to show)";
  if (s.localMode) {
    ReportEvent("start: " + what + ", local");
  } else {
    ReportPortEvent(EventKind::kStart, "start: " + what + ", remote on " + SessionPortText());
  }
}

}  // namespace qv
