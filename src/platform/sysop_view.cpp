#include "platform/sysop_view.h"

namespace qv {
namespace {
SysopViewMaker installedMaker = nullptr;
SysopAttendance installedAttendance = nullptr;
std::string sysopNotice;
std::string hostNotice;
}  // namespace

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

void SetSysopNotice(std::string_view text) { sysopNotice.assign(text.substr(0, 255)); }
void SetHostNotice(std::string_view text) { hostNotice.assign(text.substr(0, 255)); }
const std::string& SysopNoticeText() { return sysopNotice.empty() ? hostNotice : sysopNotice; }

}  // namespace qv
