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

void InstallPlatform(const Platform& platform) { platform::detail::installed = platform; }
const Platform& CurrentPlatform() { return platform::detail::installed; }

}  // namespace qv
