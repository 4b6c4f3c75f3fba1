// The sysop's console in a real terminal under another host's drop file: the door started in
// tmux on the demo's screens with a local DOOR32.SYS; the sysop's status bar names the file's node.
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/demo_in_tmux.h"

namespace qv {
namespace {

using demo::Quote;

class ConsoleNodeInTmux : public demo::DemoInTmuxTest {};

TEST_F(ConsoleNodeInTmux, TheStatusBarShowsTheDropFilesNode) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  namespace fs = std::filesystem;
  const fs::path tools = fs::path(QV_SOURCE_DIR) / "demo" / "TOOLS";
  fs::create_directories(board);
  fs::copy(tools, fs::path(board) / "TOOLS", fs::copy_options::recursive);
  // A local caller at node 4096, beyond the byte of the door's own record.
  std::string drop =
      dir.Write("node/DOOR32.SYS", "0\r\n0\r\n0\r\nhost\r\n1\r\nAnn\r\nann\r\n10\r\n30\r\n1\r\n4096\r\n");
  std::string conf = dir.Write("tmux.conf", "set -g default-terminal tmux-256color\n");
  std::string command = "cd " + Quote(board) +
                        " && env -u QUORVELIN_CONFIG -u QUORVELIN_CONSOLE QUORVELIN_WATCH=" + Quote(dir / "watch") +
                        " " QV_DOOR_PATH " --dropfile=" + Quote(drop) + "; echo $? > " + Quote(exitFile) + "; sleep 60";
  ASSERT_EQ(Tmux("-f " + Quote(conf) + " new-session -d -s demo -x 80 -y 27 " + Quote(command)), 0);
  std::vector<std::string> screen = ScreenWhen(26, "Node 4096");
  ASSERT_GE(screen.size(), 27u);
  EXPECT_NE(screen[25].find("Node 4096"), std::string::npos) << screen[25];
  Press("Escape");
  // The door runs without the demo script here: its own exit status, as the command wrote it.
  std::string status;
  for (int attempt = 0; attempt < 1000 && status.empty(); ++attempt, poll(nullptr, 0, 20))
    status = demo::Output("cat " + Quote(exitFile) + " 2>/dev/null");
  EXPECT_EQ(status, "0\n");
}

}  // namespace
}  // namespace qv
