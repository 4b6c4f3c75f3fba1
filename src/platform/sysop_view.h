// What the sysop console shows beside the PC screen, the same on every console of the host
// (the terminal and each watcher): two status rows below it and, while the sysop reads one, an
// information page over it. The door's console unit makes the view; a console asks for it when
// it draws and redraws only what differs from what it drew last.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct SysopView {
  static constexpr int kStatusRows = 2;
  std::array<std::string, kStatusRows> status;  // code page 437 bytes, 80 columns each
  uint8_t statusAttribute = 0x4F;
  std::vector<std::string> page;  // the page's lines, 80 columns each; empty: no page shown
  uint8_t pageAttribute = 0x0F;
  // The call, as a list of the nodes that can be watched shows it. The node is known once the
  // door has read its drop file: another host's drop file's, else the -N digit (0 to 9).
  std::optional<uint16_t> node;
  std::string caller;  // code page 437
  int32_t minutesLeft = 0;

  bool operator==(const SysopView&) const = default;
};

using SysopViewMaker = void (*)(SysopView& view);
// Told whether a sysop can press the console's keys now (the sysop's keys mean something only
// then): from the start at a terminal, while a watcher is attached to a node without one.
using SysopAttendance = void (*)(bool attended);

// The door's console installs its maker and what it does when a sysop comes or goes; none (the
// default): no console view.
void InstallSysopView(SysopViewMaker maker, SysopAttendance attendance = nullptr);
// The view as it is now; false when no console is installed.
bool MakeSysopView(SysopView& view);
// The host: a sysop can press the console's keys from now on (true), or no longer.
void AttendSysopConsole(bool attended);

// The notice slot of the status rows (code page 437): what the door's console says about the
// last key (cleared at the next), else the host's last message for the sysop (line set-up,
// listening notices, warnings), which stays until the next one.
void SetSysopNotice(std::string_view text);
void SetHostNotice(std::string_view text);
const std::string& SysopNoticeText();

}  // namespace qv
