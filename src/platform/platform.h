// The platform the door runs on: one service object per interface, installed once at start-up
// (by the Linux program entry, or by a test) before any layer above uses them.
#pragma once
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

namespace qv {

struct Platform {
  Dos* dos = nullptr;
  Keyboard* keyboard = nullptr;
  Screen* screen = nullptr;
  Serial* serial = nullptr;
  Fossil* fossil = nullptr;
  Bios* bios = nullptr;
  // Settings of the host configuration that the door's logic reads.
  uint16_t escapeMs = 200;  // least wait for the rest of a sequence after an Esc
};

// Installs the services; a test installs its own and restores the previous set after.
void InstallPlatform(const Platform& platform);
const Platform& CurrentPlatform();

namespace platform {
Dos& dos();
Keyboard& keyboard();
Screen& screen();
Serial& serial();
Fossil& fossil();
Bios& bios();
}  // namespace platform

}  // namespace qv
