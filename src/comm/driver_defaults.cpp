/*
 * Gives the driver table a stand-by operation for each slot, so a call made before a driver is
 * installed sets portStatus to kPortNoDriver instead of jumping through an empty pointer.
 * InitDriverLayer also empties the port registry and has the exit chain close whatever ports are
 * registered by then.
 */
#include "comm/driver_defaults.h"

#include "platform/platform.h"
#include "support/exit_chain.h"

namespace qv {
namespace {

template <typename Operation>
struct Unavailable;

// Matches plain function pointers only; a slot of another type does not compile. The result is the
// type's zero value, such as false or a null pointer.
template <typename Result, typename... Args>
struct Unavailable<Result (*)(Args...)> {
  static Result Call(Args...) {
    portStatus = kPortNoDriver;
    return Result();
  }
};

template <typename Operation>
void Fill(Operation& slot) {
  slot = Unavailable<Operation>::Call;
}

}  // namespace

// A slot added to DriverTable needs its own line here, or it keeps its former value.
void InstallDefaultOperations(DriverTable& table) {
  Fill(table.OpenPort);
  Fill(table.OpenPortKeep);
  Fill(table.ClosePort);
  Fill(table.SetLine);
  Fill(table.GetLine);
  Fill(table.SetModem);
  Fill(table.GetModem);
  Fill(table.GetByte);
  Fill(table.PeekByte);
  Fill(table.PutByte);
  Fill(table.StartTransmitter);
  Fill(table.ByteReady);
  Fill(table.TransmitReady);
  Fill(table.SendBreak);
  Fill(table.ActivatePort);
  Fill(table.DeactivatePort);
  Fill(table.SavePortState);
  Fill(table.RestorePortState);
  Fill(table.UpdateLineStatus);
  Fill(table.UpdateModemStatus);
  Fill(table.SetHardwareFlow);
  Fill(table.HardwareFlowState);
  Fill(table.SetSoftwareFlow);
  Fill(table.SoftwareFlowState);
  Fill(table.AdjustSoftwareFlow);
  Fill(table.BufferStatus);
  Fill(table.FlushBuffers);
  Fill(table.SetUartResources);
}

void InitDriverLayer() {
  InstallDefaultOperations(driverTable);
  portRegistry.fill(nullptr);
  InstallExitProc(CloseAllPorts);
}

// The exit chain has taken this step out before it runs, so the chain goes on after it.
void CloseAllPorts() {
  for (int entry = kPortRegistryFirst; entry <= kPortRegistryLast; ++entry) {
    // Each port is closed by its own closeProc, whichever driver opened it.
    if (portRegistry[entry] != nullptr) portRegistry[entry]->closeProc(portRegistry[entry]);
  }
}

void NoErrorHandler(void*, uint16_t&) {}

bool NeverAbort() { return false; }

bool IsPs2Machine() {
  Bios& bios = platform::bios();
  if (bios.ModelByte() > 0xFC) return false;
  uint8_t model = 0, submodel = 0, feature1 = 0;
  if (!bios.SystemConfiguration(model, submodel, feature1)) return false;
  if ((submodel & 0x80) != 0) return false;
  // Model 0xFC counts only with submodel 4 to 0x7F; a lower model passes with any submodel below
  // 0x80.
  return model < 0xFC || (model == 0xFC && submodel > 3);
}

}  // namespace qv
