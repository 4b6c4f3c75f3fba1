// A software PC for the serial tests: fake clock and wait, the machine's services installed,
// and the process-wide driver state saved and put back around each test.
#pragma once
#include <gtest/gtest.h>

#include "comm/driver_table.h"
#include "comm/port_record.h"
#include "platform/machine/machine.h"
#include "testkit/testkit.h"

namespace qv::testkit {

// The serial tests open no files.
class NoFiles : public Dos {
 public:
  // The calls that return a status fail with a DOS error code and leave their output arguments as
  // they were, so a test that did touch a file would get an error and no handle.
  uint16_t Create(std::string_view, uint8_t, DosHandle&) override { return kDosAccessDenied; }
  uint16_t Open(std::string_view, uint8_t, DosHandle&) override { return kDosFileNotFound; }
  uint16_t Close(DosHandle) override { return kDosBadHandle; }
  uint16_t Read(DosHandle, void*, uint16_t, uint16_t&) override { return kDosBadHandle; }
  uint16_t Write(DosHandle, const void*, uint16_t, uint16_t&) override { return kDosBadHandle; }
  uint16_t Seek(DosHandle, uint8_t, int32_t, uint32_t&) override { return kDosBadHandle; }
  uint16_t GetAttributes(std::string_view, uint8_t&) override { return kDosFileNotFound; }
  DosDate GetDate() override { return {}; }
  DosTime GetTime() override { return {}; }
  std::vector<std::string> Environment() override { return {}; }
  std::vector<std::string> Parameters() override { return {}; }
  std::string ProgramPath() override { return {}; }
};

// The current platform is saved before the test's own is installed, and the destructor puts it
// back while the objects behind platform_ still exist. portStatus is set to kPortOk at the start
// but not restored at the end.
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

  // Declaration order is construction order: wait_ takes clock_, and machine_ takes both, so each
  // must stay below what it refers to.
  FakeClock clock_;
  FakeWait wait_{clock_};
  Machine machine_{clock_, wait_};
  NoFiles files_;
  Platform platform_;

 private:
  Platform saved_;
  DriverTable savedTable_;
  // One more than kPortRegistryLast, because that index is itself a valid entry.
  std::array<PortRecord*, kPortRegistryLast + 1> savedRegistry_;
};

}  // namespace qv::testkit
