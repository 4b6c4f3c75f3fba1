// The platform the door runs on: one service object per interface, installed once at start-up
// (by the Linux program entry, or by a test) before any layer above uses them.
#pragma once
#include <array>
#include <string>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/programs.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/sysop_shell.h"

namespace qv {

struct Platform {
  Dos* dos = nullptr;
  Keyboard* keyboard = nullptr;
  Screen* screen = nullptr;
  Serial* serial = nullptr;
  Fossil* fossil = nullptr;
  Bios* bios = nullptr;
  Events* events = nullptr;          // optional: without it the door's events go nowhere
  SysopShell* sysopShell = nullptr;  // optional: without it the sysop has no shell
  Programs* programs = nullptr;      // optional: without it the door starts no helper programs
  // Settings of the host configuration that the door's logic reads.
  uint16_t escapeMs = 200;  // least wait for the rest of a sequence after an Esc
  uint16_t hostNode = 0;    // the host's node for this call (1 to 65535); 0: the drop file's
  // The name of another host's drop file the call came from (DOOR32.SYS), which the door never
  // rewrites: what the sysop's keys change lasts for this call only. Empty: the door's own drop
  // file, which carries the changes back at the end.
  std::string keptDropFile;
  // What COM port n (index 0-7) is wired to, as the sysop console names it ("tcp:... 16550A").
  std::array<std::string, 8> comLines;
};

// Installs the services; a test installs its own and restores the previous set after.
void InstallPlatform(const Platform& platform);
const Platform& CurrentPlatform();

namespace platform {
namespace detail {
// The installed services; the drivers reach them at every port access, so the look-up is inline.
extern Platform installed;
[[noreturn]] void Missing(const char* name);
template <typename T>
T& Require(T* service, const char* name) {
  if (service == nullptr) Missing(name);
  return *service;
}
}  // namespace detail
inline Dos& dos() { return detail::Require(detail::installed.dos, "DOS"); }
inline Keyboard& keyboard() { return detail::Require(detail::installed.keyboard, "keyboard"); }
inline Screen& screen() { return detail::Require(detail::installed.screen, "screen"); }
inline Serial& serial() { return detail::Require(detail::installed.serial, "serial"); }
inline Fossil& fossil() { return detail::Require(detail::installed.fossil, "FOSSIL"); }
inline Bios& bios() { return detail::Require(detail::installed.bios, "BIOS"); }
// The host's event report, or one that drops them when the platform has none.
Events& events();
}  // namespace platform

}  // namespace qv
