// What passes between a headless door and its watchers on the node's socket. The door sends
// messages of a type byte, a 32-bit little-endian length and the payload: 'I' (the node's
// caller and minutes left, for the list of nodes) once on connecting, then 'F', a whole frame
// (the PC screen and the sysop view) whenever either changes. A watcher sends keystrokes of
// three bytes each: character, scan code, shift state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine/text_screen.h"
#include "platform/sysop_view.h"

namespace qv::host {

constexpr char kInfoMessage = 'I';
constexpr char kFrameMessage = 'F';
constexpr std::size_t kMessageHeader = 5;
constexpr std::size_t kMaxMessage = std::size_t{64} * 1024;  // a frame of 50 rows and a full page is under 14 KiB
constexpr std::size_t kKeyBytes = 3;

// One message: its header and payload.
std::string Message(char type, std::string_view payload);
// The length of the first whole message in bytes (header included); 0 while it is incomplete;
// -1 for bytes no door sends (an unknown type or a length above kMaxMessage).
long WholeMessage(std::string_view bytes);

// The frame of screen and view (none: no console view).
std::string EncodeFrame(TextScreen& screen, const SysopView* view);

// What a watcher keeps beside its copy of the door's PC screen.
struct WatchedView {
  SysopView view;
  bool hasView = false;
  int beeps = -1;  // the door's count of sounds (low byte) in the last frame; -1 before the first
};
// Puts a frame into the watcher's own PC screen and view, ringing its bell when the door's
// sounded. False (and nothing changed) for a malformed frame.
bool DecodeFrame(std::string_view payload, TextScreen& screen, WatchedView& watched);

// The node's info: "node TAB caller TAB minutes left".
std::string EncodeInfo(int node, std::string_view caller, int minutesLeft);

}  // namespace qv::host
