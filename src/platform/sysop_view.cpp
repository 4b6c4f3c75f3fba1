#include "platform/sysop_view.h"

namespace qv {
namespace {
SysopViewMaker installedMaker = nullptr;
}

void InstallSysopView(SysopViewMaker maker) { installedMaker = maker; }

bool MakeSysopView(SysopView& view) {
  if (installedMaker == nullptr) return false;
  installedMaker(view);
  return true;
}

}  // namespace qv
