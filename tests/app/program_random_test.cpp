// The whole door started on host files of any content: whatever the drop file and the host
// configuration hold, it ends with one of its exit codes and gives the host back its records
// with nothing changed but the caller's minutes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "app/menu.h"
#include "app/program.h"
#include "door/host_files.h"
#include "door/keys.h"
#include "door/session.h"
#include "support/exit_chain.h"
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
    doorSession = DoorSession{};
    ResetExitChain();
  }
  testkit::TestMachine pc;
};

TEST_F(ProgramRandomTest, AnyHostFilesEndWithAnExitCodeAndTheRecordsComeBack) {
  // Normal ends, lost carrier, and the failed opens: no memory, no free slot, no FOSSIL, no UART.
  const std::set<int> exitCodes = {0, 99, 8, 84, 134, 202};
  static constexpr std::string_view kArguments[] = {"", "0", "3", "11", "-2", "abc", "10 more words", "1"};
  pc.dir.Write("TOOLS/BULL03", "bulletin three\r\n");
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int run = 0; run < 4; ++run) {
      DropFileRecord drop;
      for (uint8_t& b : drop.bytes) b = random.Byte();
      SetRecordText(drop.bytes, FieldOffset(kDropFileFields, "doorArguments"),
                    random.OneIn(4) ? random.Bytes(random.Below(60)) : std::string(random.Pick(kArguments)));
      SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "localFlag"), random.OneIn(2) ? 0 : random.Byte());
      SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "comPort"), static_cast<uint8_t>(random.Below(10)));
      SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "portDriver"), random.OneIn(2) ? 3 : 0);
      SetRecordS16(drop.bytes, FieldOffset(kDropFileFields, "timeLeft"), static_cast<int16_t>(random.Below(60) - 5));
      const std::string host = random.Bytes(random.OneIn(3) ? 100 : HostConfigRecord::kSize);
      pc.dir.Write("HOME/VRXDOOR.DA0", std::string(drop.bytes.begin(), drop.bytes.end()));
      pc.dir.Write("HOME/VRXMAIN.CF0", host);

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
