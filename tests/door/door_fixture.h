// The door in-process on a test machine: a fresh session and exit chain, the local ANSI
// emulator started, and a caller's line faked in the driver table that records what the
// caller receives and answers the carrier as the test sets it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "comm/driver_table.h"
#include "door/session.h"
#include "door/watchdogs.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/files.h"
#include "testkit/test_machine.h"

namespace qv::testkit {

class DoorTest : public ::testing::Test {
 protected:
  DoorTest() {
    Platform platform = CurrentPlatform();
    previous_ = platform;
    if (platform.serial == nullptr) platform.serial = &serial_;
    InstallPlatform(platform);
    doorSession = DoorSession{};
    doorSession.checkTimeLimit = false;  // the tests that need the caller's time set it
    doorSession.checkCarrier = false;    // as in a local session; Remote() turns it on
    ResetExitChain();
    fileShareMode = 2;
    StartAnsiEmulator();
    StartWatchdogs();
    savedTable_ = driverTable;
    caller_ = this;
    driverTable.TransmitReady = [](PortRecord*) { return caller_->canSend; };
    driverTable.PutByte = [](PortRecord*, uint8_t b) { caller_->received += static_cast<char>(b); };
    driverTable.UpdateModemStatus = [](PortRecord*) -> uint8_t { return caller_->carrier ? 0x80 : 0x00; };
    driverTable.ByteReady = [](PortRecord*) { return !caller_->keys.empty(); };
    driverTable.GetByte = [](PortRecord*, uint8_t& b) {
      portStatus = 0;
      b = static_cast<uint8_t>(caller_->keys.front());
      caller_->keys.erase(0, 1);
    };
    driverTable.FlushBuffers = [](PortRecord*, bool input, bool) {
      if (input) caller_->keys.clear();
    };
  }
  ~DoorTest() override {
    driverTable = savedTable_;
    ResetExitChain();
    doorSession = DoorSession{};
    InstallPlatform(previous_);
  }

  // A remote caller on the faked line.
  void Remote(bool withAnsi) {
    doorSession.localMode = false;
    doorSession.checkCarrier = true;
    doorSession.ansi = withAnsi;
    doorSession.port = &port_;
  }

  // Row (from 1) of the local screen as its characters, trailing blanks removed.
  std::string Row(int row) {
    std::string text;
    for (int column = 0; column < TextScreen::kColumns; ++column)
      text += static_cast<char>(pc.machine.screen().CellAt(column, row - 1).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  uint8_t AttributeAt(int column, int row) { return pc.machine.screen().CellAt(column - 1, row - 1).attribute; }

  // Runs body as the program would: through the exit chain; answers the exit code.
  static int RunAsProgram(int (*body)()) { return RunProgram(body); }

  TestMachine pc;
  std::string received;  // what the caller's port was handed
  std::string keys;      // what the caller types, taken byte by byte
  bool carrier = true;
  bool canSend = true;  // false: the line holds the door's output back

 private:
  // Interrupts only matter to the real drivers; the faked line needs none.
  struct NoInterrupts : Serial {
    uint8_t In(uint16_t) override { return 0xFF; }
    void Out(uint16_t, uint8_t) override {}
    bool SaveAndDisableInterrupts() override { return false; }
    void RestoreInterrupts(bool) override {}
    InterruptHandler GetVector(uint8_t) override { return nullptr; }
    void SetVector(uint8_t, InterruptHandler) override {}
  };
  static inline DoorTest* caller_ = nullptr;
  NoInterrupts serial_;
  Platform previous_;
  DriverTable savedTable_{};
  PortRecord port_;
};

}  // namespace qv::testkit
