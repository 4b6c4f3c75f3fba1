#include "door/session_port.h"

#include "comm/driver_table.h"
#include "comm/fossil_driver.h"
#include "comm/port_layer.h"
#include "comm/uart_driver.h"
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

void OpenSessionPort() {
  DoorSession& session = doorSession;
  session.port = nullptr;
  bool fossilPort = session.dropFile.portDriver() == kFossilPortDriver;
  if (fossilPort) {
    fossil::InstallFossilDriver();
  } else {
    uart::InstallUartDriver();
  }

  // A port number outside COM1 to COM8 names no port: it fails as a port with nothing there.
  uint8_t comPort = session.dropFile.comPort();
  if (comPort < 1 || comPort > kLastComPort) {
    FailOpen("Failed to open port...", static_cast<uint8_t>((fossilPort ? kPortNoFossil : kPortNoUart) % 256));
  }
  uint8_t comIndex = static_cast<uint8_t>(comPort - 1);

  if (!fossilPort) {
    uint8_t irq = session.hostConfig.portIrq();
    uint16_t base = session.hostConfig.portBase();
    if (irq != 0 && base != 0) driverTable.SetUartResources(comIndex, base, irq, VectorForIrq(irq));
    // The probe leaves FIFOs that were on at trigger 14 and ones that were off off again.
    uint16_t uartBase = uart::uartBaseTable[comIndex];
    uart::ClassifyUart(uartBase, false);
    if (!uart::FifoEnabled(uartBase)) uart::SetFifo(uartBase, true, kFifoTrigger);
  }

  driverTable.OpenPortKeep(session.port, comIndex, kRingSize, kRingSize);
  if (portStatus != kPortOk) FailOpen("Failed to open port...", static_cast<uint8_t>(portStatus % 256));
  if (session.checkCarrier && !CarrierDetected(session.port)) FailOpen("No carrier...", kExitNoCarrier);

  // Failures from here on go to the port's error handler only; the open goes on.
  PortRecord* port = session.port;
  if (fossilPort) SetOptions(port, fossil::kPortOptions);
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
