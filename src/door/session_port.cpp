#include "door/session_port.h"

#include "comm/driver_table.h"
#include "comm/port_layer.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_events.h"
#include "support/exit_chain.h"
#include "support/format.h"

namespace qv {

ModemRecord* sessionModem = nullptr;
UartState shellPortState;

namespace {

constexpr uint16_t kRingSize = 5000;
constexpr uint16_t kFlowFullMark = 4000;
constexpr uint16_t kFlowResumeMark = 500;
constexpr uint16_t kFlowOptions = 0x0A;  // RTS off when the input fills; send only while CTS is on
constexpr uint8_t kFifoTrigger = 8;

// The vector of a configured IRQ 2 to 15; 0 for any other, which lets SetUartResources derive it.
uint8_t VectorForIrq(uint8_t irq) {
  if (irq >= 2 && irq <= 7) return static_cast<uint8_t>(0x08 + irq);
  if (irq >= 8 && irq <= 15) return static_cast<uint8_t>(0x70 + irq - 8);
  return 0;
}

}  // namespace

[[noreturn]] void FailOpen(const ShortText& message, uint8_t code) {
  WriteLocal("\r\n");
  WriteLocal(message);
  WriteLocalLine("\a");
  WriteLocalLine("Error code: " + IntToText(code));
  // Every code but the missing carrier's is a port that could not be opened.
  ReportPortEvent(code == kExitNoCarrier ? EventKind::kNote : EventKind::kPortFailed,
                  message + " Error code: " + IntToText(code) + ", " + SessionPortText());
  Halt(code);
}

PortDriver SessionPortDriver() {
  return doorSession.dropFile.portDriver() == kFossilPortDriver ? PortDriver::kFossil : PortDriver::kUart;
}

void OpenSessionPort() {
  DoorSession& session = doorSession;
  session.port = nullptr;
  const PortDriver driver = SessionPortDriver();
  InstallPortDriver(driver);

  // A port number outside COM1 to COM8 names no port: it fails as a port with nothing there.
  uint8_t comPort = session.dropFile.comPort();
  if (comPort < 1 || comPort > kLastComPort) {
    FailOpen("Failed to open port...", static_cast<uint8_t>(NoPortStatus(driver) % 256));
  }
  uint8_t comIndex = static_cast<uint8_t>(comPort - 1);

  if (driver == PortDriver::kUart) {
    uint8_t irq = session.hostConfig.portIrq();
    uint16_t base = session.hostConfig.portBase();
    if (irq != 0 && base != 0) driverTable.SetUartResources(comIndex, base, irq, VectorForIrq(irq));
    PrepareUartFifos(comIndex, kFifoTrigger);
  }

  driverTable.OpenPortKeep(session.port, comIndex, kRingSize, kRingSize);
  if (portStatus != kPortOk) FailOpen("Failed to open port...", static_cast<uint8_t>(portStatus % 256));
  if (session.checkCarrier && !CarrierDetected(session.port)) FailOpen("No carrier...", kExitNoCarrier);

  // Failures from here on go to the port's error handler only; the open goes on.
  PortRecord* port = session.port;
  SetOptions(port, DriverPortOptions(driver));
  SetDtr(port, true);
  SetRts(port, true);
  EnableHardwareFlow(port, kFlowFullMark, kFlowResumeMark, kFlowOptions);
  CreateModem(sessionModem, port);
  // So the close leaves DTR and RTS as they are and the caller stays connected to the host.
  if (HasOptions(port, kOptionDropModemOnClose)) ClearOptions(port, kOptionDropModemOnClose);
}

void SuspendSessionPort() {
  if (doorSession.localMode || doorSession.port == nullptr) return;
  driverTable.SavePortState(doorSession.port, shellPortState);
  driverTable.DeactivatePort(doorSession.port, true);
}

void ResumeSessionPort() {
  if (doorSession.localMode || doorSession.port == nullptr) return;
  driverTable.RestorePortState(doorSession.port, shellPortState);
  driverTable.ActivatePort(doorSession.port, true);
}

}  // namespace qv
