// Sixteen nodes of one board at once on its shared files (the menu, the bulletins, CONFER.CFG and
// BBS.DAT through the bulletins' macros), while another program rewrites a bulletin over and over
// and holds CONFER.CFG locked for a while: every door ends normally, every drop file is whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/board/dos_files.h"
#include "testkit/door_process.h"
#include "testkit/fake_clock.h"
#include "testkit/soak.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kNodes = 16;
constexpr char kMacros[] = "Conference @CONFNAME@, call @CALLS@ of @TOTALSCALLS@, @TODAYCALLS@ today\r\n";

TEST(Nodes, SixteenAtOnceOnSharedFiles) {
  soak::Figures figures{"16 nodes"};
  testkit::DemoBoard board(QV_SOURCE_DIR, QV_BUILD_DIR, 0);
  board.dir.Write("C/TOOLS/BULL01.ANS", kMacros);
  board.dir.Write("C/VRX/CONFER.CFG", std::string(718 * 3, 'c'));
  board.dir.Write("C/VRX/BBS.DAT", std::string(131, '\x01'));
  // Each node its own home with its drop file; the shared files are the same files (hard links),
  // so that the sharing locks of all nodes meet on them.
  std::vector<std::string> homes;
  for (int node = 0; node < kNodes; ++node) {
    std::string home = board.dir.MakeDir("C/NODE" + std::to_string(node));
    fs::copy_file(board.DropFile(), home + "/VRXDOOR.DA0");
    fs::copy_file(board.dir / "C/VRX/VRXMAIN.CF0", home + "/VRXMAIN.CF0");
    fs::create_hard_link(board.dir / "C/VRX/CONFER.CFG", home + "/CONFER.CFG");
    fs::create_hard_link(board.dir / "C/VRX/BBS.DAT", home + "/BBS.DAT");
    homes.push_back(home);
  }
  const std::string old = board.dir.Read("C/VRX/VRXDOOR.DA0");

  // The other program: rewrites BULL02 (as an editor does, under the sharing rules) and holds
  // CONFER.CFG exclusively for the first stretch of each round.
  std::atomic<bool> stop = false;
  std::thread host([&] {
    testkit::FakeClock clock;
    std::array<std::string, 26> drives;
    drives[2] = board.drive;
    host::LinuxDos dos(clock, drives);
    for (int i = 0; !stop; ++i) {
      DosHandle handle;
      if (dos.Create("C:\\TOOLS\\BULL02.ANS", 0, handle) == 0) {
        std::string text = "BULLETIN 02 version " + std::to_string(i) + "\r\n" + std::string(i % 4000, 'x');
        uint16_t done = 0;
        dos.Write(handle, text.data(), static_cast<uint16_t>(text.size()), done);
        dos.Close(handle);
      }
      if (i % 200 == 0 && dos.Open("C:\\VRX\\CONFER.CFG", 0x12, handle) == 0) {
        std::this_thread::sleep_for(50ms);
        dos.Close(handle);
      }
    }
  });

  const int rounds = soak::Runs(16) / kNodes > 0 ? soak::Runs(16) / kNodes : 1;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<testkit::DoorProcess>> doors;
    std::vector<std::unique_ptr<testkit::Caller>> callers;
    std::vector<std::thread> readers;
    for (int node = 0; node < kNodes; ++node) {
      auto [callerEnd, hostEnd] = testkit::TcpPair();
      doors.push_back(board.Start(QV_DOOR_PATH, "fd:3", {"VRXHOME=C:\\NODE" + std::to_string(node)}, {}, {hostEnd}));
      close(hostEnd);
      callers.push_back(std::make_unique<testkit::Caller>(callerEnd));
      // Bulletin 1 (the macros), back, bulletin 2 (being rewritten), back, and Esc.
      callers.back()->Send("\r \x1b[B\r \x1b");
    }
    for (auto& caller : callers)
      readers.emplace_back([&caller] { caller->ReadUntil([](const std::string&) { return false; }, 20s); });
    for (int node = 0; node < kNodes; ++node) {
      ++figures.runs;
      const int code = doors[node]->Wait(20s);
      const bool whole = soak::WholeDropFile(board.dir.Read("C/NODE" + std::to_string(node) + "/VRXDOOR.DA0"), old);
      if (code == -1) ++figures.hangs;
      if (code != 0 && code != -1) ++figures.crashes;
      if (!whole) ++figures.torn;
      EXPECT_EQ(code, 0) << "node " << node << ": " << board.DoorOutput();
      EXPECT_TRUE(whole) << "node " << node;
      if (code == -1) kill(doors[node]->pid(), SIGKILL);
    }
    for (auto& reader : readers) reader.join();
  }
  stop = true;
  host.join();
}

}  // namespace
}  // namespace qv
