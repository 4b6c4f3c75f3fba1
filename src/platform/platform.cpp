#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {
Platform installed;

template <typename T>
T& Require(T* service, const char* name) {
  if (service == nullptr) {
    std::fprintf(stderr, "quorvelin: the %s service was used before it was installed\n", name);
    std::abort();
  }
  return *service;
}
}  // namespace

void InstallPlatform(const Platform& platform) { installed = platform; }
const Platform& CurrentPlatform() { return installed; }

namespace platform {
Dos& dos() { return Require(installed.dos, "DOS"); }
Keyboard& keyboard() { return Require(installed.keyboard, "keyboard"); }
Screen& screen() { return Require(installed.screen, "screen"); }
Serial& serial() { return Require(installed.serial, "serial"); }
Fossil& fossil() { return Require(installed.fossil, "FOSSIL"); }
Bios& bios() { return Require(installed.bios, "BIOS"); }
}  // namespace platform

}  // namespace qv
