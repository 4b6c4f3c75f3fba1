// A software PC for the serial tests: fake clock and wait, the machine's services installed,
// and the process-wide driver state saved and put back around each test.
#pragma once
#include <gtest/gtest.h>

#include "comm/driver_table.h"
#include "comm/port_record.h"
#include "platform/machine/machine.h"
#include "testkit/no_files.h"
#include "testkit/testkit.h"

namespace qv::testkit {

class CommTest : public ::testing::Test {
 protected:
  CommTest() {
    saved_ = CurrentPlatform();
    platform_ = machine_.Services(files_);
    InstallPlatform(platform_);
    savedTable_ = driverTable;
    savedRegistry_ = portRegistry;
    portStatus = kPortOk;
  }
  ~CommTest() override {
    driverTable = savedTable_;
    portRegistry = savedRegistry_;
    InstallPlatform(saved_);
  }
  Bios& bios() { return *platform_.bios; }

  FakeClock clock_;
  FakeWait wait_{clock_};
  Machine machine_{clock_, wait_};
  NoFiles files_;
  Platform platform_;

 private:
  Platform saved_;
  DriverTable savedTable_;
  std::array<PortRecord*, kPortRegistryLast + 1> savedRegistry_;
};

}  // namespace qv::testkit
