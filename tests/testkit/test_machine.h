// A software PC on a fake clock, with the Linux DOS service on a temporary directory as drive
// C:, installed as the platform for the life of the object (the previous one is put back).
#pragma once
#include "platform/host/board/dos_files.h"
#include "platform/machine/machine.h"
#include "testkit/fake_clock.h"
#include "testkit/fake_wait.h"
#include "testkit/temp_dir.h"

namespace qv::testkit {

class TestMachine {
 public:
  TestMachine();
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  FakeClock clock;
  FakeWait wait{clock};
  TempDir dir;
  host::LinuxDos dos;
  Machine machine{clock, wait};

 private:
  Platform previous_;
};

}  // namespace qv::testkit
