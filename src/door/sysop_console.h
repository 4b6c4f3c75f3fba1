// The sysop console's door side: what the sysop's keys do (the hot keys that end or change the
// call, the information pages) and the view every console of the host shows (status bar and
// pages). The host installs it when a sysop can press keys: a terminal or a watcher.
#pragma once
#include <string>
#include <string_view>

#include "door/keys.h"
#include "platform/sysop_view.h"

namespace qv {

// The hot keys the console gives a meaning (the rest follow from the key-code rule).
constexpr KeyCode kKeyAltQ = 144;
constexpr KeyCode kKeyAltT = 148;
constexpr KeyCode kKeyAltS = 159;
constexpr KeyCode kKeyAltG = 162;
constexpr KeyCode kKeyAltH = 163;
constexpr KeyCode kKeyAltJ = 164;
constexpr KeyCode kKeyAltL = 166;
constexpr KeyCode kKeyAltZ = 172;
constexpr KeyCode kKeyAltC = 174;
constexpr KeyCode kKeyF1 = 187;
constexpr KeyCode kKeyF10 = 196;
constexpr KeyCode kKeyPgUp = 201;
constexpr KeyCode kKeyPgDn = 209;
constexpr KeyCode kKeyIns = 210;
constexpr KeyCode kKeyDel = 211;

// The information pages, F1 to F10.
enum class SysopPage { kNone = 0, kKeys, kCaller, kBoard, kSession };

// Hooks the console into the key wait and the platform's view, attended (a sysop can press
// keys: its keys are the console's from the start) or not until the host says one came.
void InstallSysopConsole(bool attended = true);
// Takes the console out again: every local key reaches the door.
void RemoveSysopConsole();
// The key hook: true when the console consumed the key. May end the program.
bool SysopConsoleKey(KeyCode& key);
// The sysop's keys while the host still waits for the caller to come on the line (the session's
// port is being opened), at each pass of that wait: a Ctrl-Break ends the program (exit code
// 255) as in any key wait. With the console attended its keys are taken as far as they mean
// something before a call: the pages and the Shift changes as in a call, Alt-H (exit code 0),
// Alt-Q (its countdown on the local screen, exit code 1) and Alt-L (security 0, exit code 0)
// end the wait; any other key is dropped with a notice that no caller is on the line yet.
// Unattended, the keys wait for the door.
void SysopKeysBeforeTheCaller();
// The view of the status bar and the open page, as it is now.
void MakeSysopConsoleView(SysopView& view);
// The page open now.
SysopPage OpenSysopPage();
// A notice on the status row, until the next notice replaces it.
void SysopNotice(std::string_view text);
// Asks the sysop for a line of text on the status row (Backspace edits, Enter takes it, Esc
// cancels); the caller's keys wait meanwhile. False when cancelled or left empty.
bool AskSysop(std::string_view prompt, std::string& answer);

}  // namespace qv
