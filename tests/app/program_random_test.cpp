// The whole door started on host files of any content: whatever the drop file and the host
// configuration hold, it ends with one of its exit codes and gives the host back its records
// with nothing changed but the caller's minutes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "app/menu.h"
#include "app/program.h"
#include "comm/uart_driver.h"
#include "door/host_files.h"
#include "door/keys.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/memory_endpoint.h"
#include "testkit/random_input.h"
#include "testkit/test_machine.h"

namespace qv {
namespace {

using testkit::RandomInput;

class ProgramRandomTest : public ::testing::Test {
 protected:
  ProgramRandomTest() { ::setenv("VRXHOME", "C:\\HOME", 1); }
  ~ProgramRandomTest() override {
    ::unsetenv("VRXHOME");
    RestoreComTables();
    doorSession = DoorSession{};
    ResetExitChain();
  }
  // A configured port changes the COM tables for the rest of the process: each start of the door
  // here begins with them as a new process has them.
  void RestoreComTables() {
    uart::uartBaseTable = bases_;
    uart::uartIrqTable = irqs_;
    uart::uartVectorTable = vectors_;
    uart::com34Selection = com34_;
  }

 private:
  decltype(uart::uartBaseTable) bases_ = uart::uartBaseTable;
  decltype(uart::uartIrqTable) irqs_ = uart::uartIrqTable;
  decltype(uart::uartVectorTable) vectors_ = uart::uartVectorTable;
  uint8_t com34_ = uart::com34Selection;
};

TEST_F(ProgramRandomTest, AnyHostFilesEndWithAnExitCodeAndTheRecordsComeBack) {
  // Normal ends, lost carrier, and the failed opens of a port with no FOSSIL or no UART there. A
  // port that one run kept would show as no free slot (84) in the next.
  const std::set<int> exitCodes = {0, 99, 134, 202};
  static constexpr std::string_view kArguments[] = {"", "0", "3", "11", "-2", "abc", "10 more words", "1"};
  static constexpr std::string_view kCallerKeys[] = {"\x1b[A", "\x1b[B", "\r", "\x1b", "\x1b[", "y", "@USERNAME@"};
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int run = 0; run < 8; ++run) {
      testkit::TestMachine pc;  // a fresh PC and line for each start of the door
      pc.dir.Write("TOOLS/BULL03", "bulletin three\r\n");
      pc.dir.Write("TOOLS/KVR_LX10.CF2", "One\r\nTwo\r\nThree\r\n");
      DropFileRecord drop;
      for (uint8_t& b : drop.bytes) b = random.Byte();
      SetRecordText(drop.bytes, FieldOffset(kDropFileFields, "doorArguments"),
                    random.OneIn(4) ? random.Bytes(random.Below(60)) : std::string(random.Pick(kArguments)));
      SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "localFlag"), random.OneIn(6) ? random.Byte() : 0);
      SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "comPort"),
                  static_cast<uint8_t>(random.OneIn(4) ? random.Below(10) : 1));
      SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "portDriver"), random.OneIn(4) ? 3 : 0);
      SetRecordS16(drop.bytes, FieldOffset(kDropFileFields, "timeLeft"), static_cast<int16_t>(random.Below(60) - 5));
      std::string host = random.Bytes(random.OneIn(6) ? 100 : HostConfigRecord::kSize);
      if (host.size() == HostConfigRecord::kSize && !random.OneIn(4))  // mostly no IRQ or base configured
        host.replace(FieldOffset(kHostConfigFields, "portIrq"), 3, 3, '\0');
      pc.dir.Write("HOME/VRXDOOR.DA0", std::string(drop.bytes.begin(), drop.bytes.end()));
      pc.dir.Write("HOME/VRXMAIN.CF0", host);

      // A caller on COM1 who types anything, or has gone before the door starts.
      testkit::MemoryEndpoint* caller = testkit::AttachMemoryLine(pc.machine, 0);
      for (uint32_t k = random.Below(30); k > 0; --k) caller->toRead += random.Pick(kCallerKeys);
      caller->hungUp = random.OneIn(6);
      if (random.OneIn(2)) {
        pc.dir.Write("TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n*\r\n3\r\n23\r\n7\r\n20\r\n60\r\n9\r\n9\r\n");
      }

      RestoreComTables();
      doorSession = DoorSession{};
      menuConfig = MenuConfig{};
      sysopConsole = nullptr;
      ResetExitChain();
      const int code = ProgramEntry();
      EXPECT_TRUE(exitCodes.contains(code)) << "seed " << seed << " run " << run << ": exit code " << code;
      EXPECT_FALSE(RunErrorPending()) << "seed " << seed << " run " << run;

      std::string back = pc.dir.Read("HOME/VRXDOOR.DA0");
      std::string sent(drop.bytes.begin(), drop.bytes.end());
      ASSERT_EQ(back.size(), sent.size());
      const std::size_t minutes = FieldOffset(kDropFileFields, "timeLeft");
      back.replace(minutes, 2, 2, '\0');
      sent.replace(minutes, 2, 2, '\0');
      EXPECT_EQ(back, sent) << "seed " << seed << " run " << run;
      EXPECT_EQ(pc.dir.Read("HOME/VRXMAIN.CF0"), host) << "seed " << seed << " run " << run;
    }
  }
}

}  // namespace
}  // namespace qv
