// Key input from both sides: the local keyboard (offered to the sysop console first) and the
// caller's line, as one stream of one-byte key codes, with the caller's ANSI cursor keys decoded
// to the codes of the local cursor keys.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"

namespace qv {

// 1 to 255; 0 means "no key" inside the wait and never reaches a caller of GetKey.
using KeyCode = uint8_t;

constexpr KeyCode kKeyEnter = 13;
constexpr KeyCode kKeyEsc = 27;
constexpr KeyCode kKeyHome = 199;
constexpr KeyCode kKeyUp = 200;
constexpr KeyCode kKeyLeft = 203;
constexpr KeyCode kKeyRight = 205;
constexpr KeyCode kKeyEnd = 207;
constexpr KeyCode kKeyDown = 208;

// The key code of one BIOS keystroke: a character as itself; for 0 and a scan code, the scan
// code plus 128 for the extended keys, plus 6 for 128 to 140, unchanged for the rest.
KeyCode LocalKeyCode(BiosKey key);

// A Ctrl-Break the sysop pressed (or SIGINT) ends the program here: "^C" and a line end on the
// local screen, exit code 255.
void CheckBreak();
// The local keyboard's key-waiting test, after CheckBreak.
bool LocalKeyWaiting();
// The next local keystroke as a key code; waits (through the idle call) for one.
KeyCode ReadLocalKey();
// A local keystroke is waiting, or (remote session) a received byte. Does not wait.
bool KeyAvailable();
// Takes one received byte into key, once the port can send; a read error drops all input.
void ReadRemoteKey(KeyCode& key);
// One wait for a key from either side, with the carrier, inactivity and time-limit watchdogs.
KeyCode WaitKey();
// WaitKey for the sysop console's own prompts: the local keyboard only, its keys not offered to
// the console; the caller's bytes stay waiting in the port.
KeyCode WaitLocalKey();
// WaitKey with the caller's ESC "[" sequences decoded to cursor-key codes.
KeyCode GetKey();
// Drops waiting local keystrokes and the port's received input.
void FlushKeys();

// Keys read from the caller's line since start-up (the sysop console's session page).
extern uint32_t remoteKeyCount;

// The sysop console: handed every local key (which it may change); returns true when it consumed
// the key. It may end the program. Installed by the console at start-up; none: no key is consumed.
using SysopConsole = bool (*)(KeyCode& key);
extern SysopConsole sysopConsole;

// The hand-off of a local key to the sysop console, if one is installed.
bool SysopConsoleTakesKey(KeyCode& key);

}  // namespace qv
