/*
 * Holds the console's view maker and two notice texts, each cut to 255 bytes, and picks which
 * notice to show.
 */
#include "platform/sysop_view.h"

namespace qv {
namespace {
SysopViewMaker installedMaker = nullptr;
std::string sysopNotice;
std::string hostNotice;
}  // namespace

void InstallSysopView(SysopViewMaker maker) { installedMaker = maker; }

bool MakeSysopView(SysopView& view) {
  if (installedMaker == nullptr) return false;
  installedMaker(view);
  return true;
}

// An empty text clears this slot, which lets the host's notice show again.
void SetSysopNotice(std::string_view text) { sysopNotice.assign(text.substr(0, 255)); }
void SetHostNotice(std::string_view text) { hostNotice.assign(text.substr(0, 255)); }
const std::string& SysopNoticeText() { return sysopNotice.empty() ? hostNotice : sysopNotice; }

}  // namespace qv
