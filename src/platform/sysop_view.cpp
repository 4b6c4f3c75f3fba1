#include "platform/sysop_view.h"

namespace qv {
namespace {
SysopViewMaker installedMaker = nullptr;
SysopAttendance installedAttendance = nullptr;
std::string notice;
constexpr std::string_view kCut = "...";
}  // namespace

std::string FitText(std::string_view text, std::size_t width, bool keepEnd) {
  if (text.size() <= width) return std::string(text);
  if (width <= kCut.size()) return std::string(keepEnd ? text.substr(text.size() - width) : text.substr(0, width));
  const std::size_t kept = width - kCut.size();
  return keepEnd ? std::string(kCut) + std::string(text.substr(text.size() - kept))
                 : std::string(text.substr(0, kept)) + std::string(kCut);
}

std::string StatusRowText(const SysopView::StatusRow& row, std::size_t width) {
  // The notice in brackets, two columns after the left text.
  constexpr std::size_t kFrame = SysopView::kNoticeFrame;
  std::string right = row.right;
  std::string notice = row.notice.empty() ? "" : "  [" + row.notice + "]";
  if (notice.size() + right.size() > width) {
    if (notice.size() <= width) {
      right.clear();  // the notice whole: the right text gives way
    } else {
      // Too long for the row even alone: it keeps the right text beside it, where there is room.
      if (right.size() + 2 * kFrame > width) right.clear();
      notice = "  [" + FitText(row.notice, width - right.size() - kFrame) + "]";
    }
  }
  std::string text = FitText(row.left, width - notice.size() - right.size(), row.leftKeepsEnd) + notice;
  text.resize(width - right.size(), ' ');
  return text + right;
}

void InstallSysopView(SysopViewMaker maker, SysopAttendance attendance) {
  installedMaker = maker;
  installedAttendance = attendance;
}

bool MakeSysopView(SysopView& view) {
  if (installedMaker == nullptr) return false;
  installedMaker(view);
  return true;
}

void AttendSysopConsole(bool attended) {
  if (installedAttendance != nullptr) installedAttendance(attended);
}

void SetSysopNotice(std::string_view text) { notice.assign(text.substr(0, 255)); }
const std::string& SysopNoticeText() { return notice; }

}  // namespace qv
