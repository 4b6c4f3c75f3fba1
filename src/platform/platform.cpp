/*
 * Keeps the one installed set of service pointers, which InstallPlatform replaces whole and the
 * accessors read.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

namespace platform::detail {
Platform installed;

void Missing(const char* name) {
  std::fprintf(stderr, "quorvelin: the %s service was used before it was installed\n", name);
  std::abort();
}
}  // namespace platform::detail

namespace platform {
Events& events() {
  struct Dropped : Events {
    void Report(const DoorEvent&) override {}
  };
  static Dropped dropped;
  return detail::installed.events != nullptr ? *detail::installed.events : dropped;
}
}  // namespace platform

void InstallPlatform(const Platform& platform) { platform::detail::installed = platform; }
// This refers to the live set: to restore it later, copy it before installing another.
const Platform& CurrentPlatform() { return platform::detail::installed; }

}  // namespace qv
