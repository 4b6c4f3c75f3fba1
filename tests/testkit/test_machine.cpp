/*
 * Saves the current platform before installing its own machine's services, so the destructor can
 * restore it.
 */
#include "testkit/test_machine.h"

namespace qv::testkit {
namespace {
std::array<std::string, 26> DriveC(const TempDir& dir) {
  std::array<std::string, 26> drives;
  // Drives count from A: as 0.
  drives[2] = dir.path().string();
  return drives;
}
}  // namespace

TestMachine::TestMachine() : dos(clock, DriveC(dir)), previous_(CurrentPlatform()) {
  InstallPlatform(machine.Services(dos));
}

TestMachine::~TestMachine() { InstallPlatform(previous_); }

}  // namespace qv::testkit
