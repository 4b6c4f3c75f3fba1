// What the sysop console shows beside the PC screen, the same on every console of the host
// (the terminal and each watcher): two status rows below it and, while the sysop reads one, an
// information page over it. The door's console unit makes the view; a console asks for it when
// it draws, lays the status rows out for the width its terminal has, and redraws only what
// differs from what it drew last.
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
  // The widest a page line is: the PC screen's width.
  static constexpr std::size_t kPageColumns = 80;
  // A notice's frame on the status row: two columns before it and its brackets.
  static constexpr std::size_t kNoticeFrame = 4;
  // The longest notice a status row of the PC screen's width shows whole.
  static constexpr std::size_t kNoticeColumns = kPageColumns - kNoticeFrame;

  // One status row in parts (code page 437 each): a text at its left, a notice after it and a
  // text at its right end. How they share a row of a given width is StatusRowText's.
  struct StatusRow {
    std::string left;
    std::string notice;
    std::string right;
    bool leftKeepsEnd = false;  // a left text cut short keeps its end (where the sysop types)
    bool operator==(const StatusRow&) const = default;
  };

  std::array<StatusRow, kStatusRows> status;
  uint8_t statusAttribute = 0x4F;
  std::vector<std::string> page;  // the page's lines, kPageColumns at most; empty: no page shown
  uint8_t pageAttribute = 0x0F;
  // The call, as a list of the nodes that can be watched shows it. The node is known once the
  // door has read its drop file: another host's drop file's, else the -N digit (0 to 9).
  std::optional<uint16_t> node;
  std::string caller;  // code page 437
  int32_t minutesLeft = 0;

  // The view shows what the clock moves (the minutes left, the session page's idle seconds):
  // a console that shows one asks for it again this often, though nothing else wakes the door.
  static constexpr uint64_t kClockMicros = 1000000;

  bool operator==(const SysopView&) const = default;
};

// The row's parts on width columns. The notice comes first: whole beside the right text where
// both fit, else whole without the right text where it fits the row, else (too long for any
// row of that width) cut beside the right text. The left text takes the rest. What is cut
// short ends (or, for a left text that keeps its end, begins) with "...". Exactly width
// characters.
std::string StatusRowText(const SysopView::StatusRow& row, std::size_t width);
// text in at most width characters: whole, else cut with "..." at its end (at its start with
// keepEnd).
std::string FitText(std::string_view text, std::size_t width, bool keepEnd = false);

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

// The notice of the status rows (code page 437): the last thing the door's console or the host
// told the sysop (a key's result, a file send's progress, the line's set-up), which stays until
// the next notice replaces it.
void SetSysopNotice(std::string_view text);
const std::string& SysopNoticeText();

}  // namespace qv
