#include "door/sysop_console.h"

#include <algorithm>
#include <array>

#include "door/display_files.h"
#include "door/file_send.h"
#include "door/host_files.h"
#include "door/output.h"
#include "door/saved_screen.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/session_port.h"
#include "door/sysop_chat.h"
#include "door/sysop_shell.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/format.h"

namespace qv {
namespace {

constexpr int kQuitSteps = 5;
// A page line is indented by one column; a field's value follows its label of 12.
constexpr size_t kFieldColumns = SysopView::kPageColumns - 1 - 12;
constexpr uint16_t kQuitStepMs = 200;

struct ConsoleState {
  SysopPage page = SysopPage::kNone;
  bool toolRunning = false;  // a tool (chat, a typed file, a prompt) has the keys
  bool asking = false;       // the status row asks the sysop for a line of text
  std::string prompt, answer;
  bool attended = false;      // a sysop can press keys: they are the console's
  bool beforeCaller = false;  // the host still waits for the caller: nothing can reach the line
};
ConsoleState state;

constexpr KeyCode kKeyBackspace = 8;
constexpr size_t kAnswerMax = 320;
constexpr size_t kGarbageBytes = 48;

// Holds the keys for a tool while it runs: the console then only takes the keys that end the call.
struct ToolScope {
  // The destructor sets the flag to false instead of restoring its earlier value, so scopes must
  // not be nested: the inner one would give the keys back to the console while the outer tool
  // still runs.
  ToolScope() { state.toolRunning = true; }
  ~ToolScope() { state.toolRunning = false; }
  ToolScope(const ToolScope&) = delete;
  ToolScope& operator=(const ToolScope&) = delete;
};

bool Shifted() { return (platform::keyboard().ShiftFlags() & (kShiftLeft | kShiftRight)) != 0; }

std::string Number(int32_t value) { return IntToText(value); }

ShortText CallerName() { return doorSession.dropFile.userName(); }

// Another host's drop file the call came from, which carries nothing back; empty: the door's own.
const std::string& KeptDropFile() { return CurrentPlatform().keptDropFile; }

// What a Shift key changed: in the log with its value before and after, and on the status row.
// Under a drop file that is never rewritten both say that it lasts for this call only, and the
// log what the sysop does in the host instead (inTheHost).
void Changed(const char* key, const char* what, const std::string& before, const std::string& after,
             const char* inTheHost) {
  std::string logged = std::string(key) + ": " + what + " " + before + " -> " + after;
  std::string notice = std::string(what) + " " + after;
  if (const std::string& kept = KeptDropFile(); !kept.empty()) {
    logged += " for this call only; " + kept + " carries nothing back: " + inTheHost;
    notice += ", for this call only (" + kept + " carries nothing back)";
  }
  ReportEvent(logged);
  SysopNotice(notice);
}

void SetMinutes(const char* key, int minutes) {
  const int16_t before = doorSession.minutesAllowed;
  doorSession.minutesAllowed = static_cast<int16_t>(std::clamp(minutes, 0, 999));
  Changed(key, "minutes allowed", Number(before), Number(doorSession.minutesAllowed),
          "the host counts the caller's time itself");
}

void ChangeMinutes(const char* key, int delta) { SetMinutes(key, doorSession.minutesAllowed + delta); }

void ChangeSecurity(const char* key, int delta) {
  DropFileRecord& drop = doorSession.dropFile;
  const uint16_t before = drop.securityLevel();
  drop.setSecurityLevel(static_cast<uint16_t>(std::clamp(before + delta, 0, 255)));
  Changed(key, "security", Number(before), Number(drop.securityLevel()), "change the user's security in the host");
}

// One of the drop record's marks (VIP, kill, chat) on or off.
void ToggleMark(const char* key, const char* mark, uint8_t (DropFileRecord::*get)() const,
                void (DropFileRecord::*set)(uint8_t)) {
  DropFileRecord& drop = doorSession.dropFile;
  const bool before = (drop.*get)() != 0;
  (drop.*set)(before ? 0 : 1);
  Changed(key, mark, before ? "on" : "off", before ? "off" : "on", "set the user's mark in the host");
}

// The console's words on the door's screen: to both sides, or only on the local screen while no
// caller is on the line yet.
void Say(const ShortText& text) {
  if (state.beforeCaller) {
    EmulateText(text);
  } else {
    WriteText(text);
  }
}

// The sysop ends the door: a countdown the caller sees too, then exit code 1.
[[noreturn]] void QuitDoor() {
  ReportEvent(state.beforeCaller ? "Alt-Q: the sysop ended the wait for the caller (exit code 1)"
                                 : "Alt-Q: the sysop returned " + CallerName() + " to the BBS (exit code 1)");
  if (doorSession.ansi) Say(ColourSequence(7, 0));
  Say("\r\n");
  Say("The sysop returns you to the BBS in");
  for (int step = kQuitSteps; step >= 1; --step) {
    Say(" " + Number(step));
    platform::screen().Delay(kQuitStepMs);
  }
  Say("\r\n");
  Halt(kExitAbnormal);
}

// The call ends as the watchdogs end it (hang-up, exit code 0); before a caller came there is
// nobody to hang up on.
[[noreturn]] void HangUp() {
  if (state.beforeCaller) Halt(kExitNormal);
  EndSession();
}

// Alt-L. Under a drop file that is never rewritten the lockout lasts for this call only: the
// status row says so, and the log what to do in the host.
[[noreturn]] void LockOut() {
  DropFileRecord& drop = doorSession.dropFile;
  const std::string& kept = KeptDropFile();
  std::string logged = "Alt-L: " + CallerName() + " locked out" + (kept.empty() ? "" : " for this call") +
                       (state.beforeCaller ? " (before the call came)" : "");
  if (kept.empty()) {
    ReportEvent(logged + ": security " + Number(drop.securityLevel()) + " -> 0");
  } else {
    ReportEvent(logged + "; " + kept + " carries nothing back: lock the user out in the host");
    SysopNotice(CallerName() + " locked out for this call only (" + kept + " carries nothing back)");
  }
  drop.setSecurityLevel(0);
  if (!state.beforeCaller) DisplayFile(doorSession.hostConfig.textDirectory() + "LOCKOUT", false);
  HangUp();
}

// Alt-Q, Alt-H and Alt-L end the call whatever else the console is doing.
bool EndingKey(KeyCode key) {
  switch (key) {
    case kKeyAltQ: QuitDoor();
    case kKeyAltH:
      ReportEvent(state.beforeCaller ? "Alt-H: the sysop ended the wait for the caller"
                                     : "Alt-H: the sysop hung up on " + CallerName());
      HangUp();
    case kKeyAltL: LockOut();
    default: return false;
  }
}

// Alt-T: a file the sysop names shown to both sides with the More prompt, then the door's screen
// back after a key.
void TypeFile() {
  std::string path;
  if (!AskSysop("File to show: ", path)) return;
  if (path.size() > kDisplayNameMax) {
    SysopNotice("the name is longer than " + Number(kDisplayNameMax) + " characters");
    return;
  }
  if (!DisplayFileFound(path)) {
    SysopNotice("no such file: " + path);
    return;
  }
  ToolScope tool;
  ReportEvent("Alt-T: the sysop showed " + path + " to " + (doorSession.localMode ? "the local screen" : CallerName()));
  const SavedScreen saved = SaveScreen();
  ClearScreen();
  DisplayFile(path, true);
  SetColour(7, 0);
  WriteText("Press a key to go on.");
  GetKey();
  RestoreScreen(saved, "");
}

// Alt-G: a burst of line noise on the caller's side only, the kind a bad line gives. Bytes that
// a terminal takes as a command (controls, Esc, Del) are left out, so the noise changes nothing.
void SendGarbage() {
  if (doorSession.localMode) {
    SysopNotice("no caller: a local session");
    return;
  }
  DosTime now = platform::dos().GetTime();
  uint32_t noise = 0x9E3779B9u ^ (uint32_t{now.second} << 8 | now.hundredths);
  for (size_t sent = 0; sent < kGarbageBytes;) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    auto byte = static_cast<uint8_t>(noise);
    if (byte < 33 || byte == 127) continue;
    SendByte(byte);
    ++sent;
  }
  SysopNotice("line noise sent to the caller");
  ReportEvent("Alt-G: " + Number(kGarbageBytes) + " bytes of line noise sent to " + CallerName());
}

SysopPage PageOfKey(KeyCode key) {
  switch (key - kKeyF1) {
    case 1: return SysopPage::kCaller;
    case 2: return SysopPage::kBoard;
    case 3: return SysopPage::kSession;
    default: return SysopPage::kKeys;  // F1, and F5 to F10
  }
}

std::string LineText() {
  if (doorSession.localMode) return "local";
  const DropFileRecord& drop = doorSession.dropFile;
  std::string text = "COM" + Number(drop.comPort()) + " " + Number(drop.connectBaudRate()) + " bps " +
                     PortDriverName(SessionPortDriver());
  int index = drop.comPort() - 1;
  const Platform& platform = CurrentPlatform();
  if (index >= 0 && index < static_cast<int>(platform.comLines.size()) && !platform.comLines[index].empty())
    text += " " + platform.comLines[index];
  return text;
}

// Minutes since the drop file was read, across one midnight.
int MinutesOn() {
  DosTime now = platform::dos().GetTime();
  // Started at 23:50 and now 00:10, the difference is 10 - 1430 = -1420, and adding 1440 gives 20
  // minutes.
  int on = now.hour * 60 + now.minute - (doorSession.startHour * 60 + doorSession.startMinute);
  return on < 0 ? on + 24 * 60 : on;
}

std::string Mark(uint8_t flag) { return flag ? "yes" : "no"; }

std::vector<std::string> KeysPage() {
  return {
      "Sysop keys",
      "",
      "F1 this help   F2 the caller   F3 board and line   F4 the session",
      "",
      "Alt-H  hang up (exit 0)",
      "Alt-Q  quit to the BBS after a countdown (exit 1)",
      "Alt-L  lock the caller out: security 0, the LOCKOUT screen, hang up",
      "",
      "Shift-Up / Shift-Down        minutes allowed +1 / -1 (0 to 999)",
      "Shift-Right / Shift-Left     minutes allowed +5 / -5",
      "Shift-PgUp / Shift-PgDn      security level +5 / -5 (0 to 255)",
      "Shift-Ins                    VIP mark on / off",
      "Shift-Del                    kill mark on / off",
      "Shift-Home                   minutes allowed back to what the host gave",
      "Shift-End                    chat mark on / off",
      "",
      "Alt-C  chat with the caller (Esc ends it)   Alt-T  show a file to both sides",
      "Alt-J  a shell while the caller waits       Alt-Z  send a file to the caller",
      "Alt-S  clean both screens                   Alt-G  send the caller line noise",
  };
}

std::vector<std::string> CallerPage() {
  const DropFileRecord& d = doorSession.dropFile;
  return {
      "Caller",
      "",
      "Name        " + d.userName(),
      "Location    " + d.location(),
      "Security    " + Number(d.securityLevel()),
      "Last call   " + d.lastDate() + " " + d.lastTime(),
      "First call  " + d.firstDate() + "     Birth date " + d.birthDate(),
      "Calls       " + Number(d.calls()),
      "Messages    " + Number(d.messagesPosted()) + " posted, " + Number(d.messagesReceived()) + " received",
      "Uploads     " + Number(d.uploads()) + " files, " + Number(d.uploadKilobytes()) + " KB; week " +
          Number(d.uploadedWeek()) + ", month " + Number(d.uploadedMonth()),
      "Downloads   " + Number(d.downloads()) + " files, " + Number(d.downloadKilobytes()) + " KB; week " +
          Number(d.downloadedWeek()) + ", month " + Number(d.downloadedMonth()),
      "Best cps    " + Number(d.topUploadCps()) + " up, " + Number(d.topDownloadCps()) + " down",
      "Credit      " + Number(d.byteCredit()) + " bytes, " + Number(d.fileCredit()) + " files",
      "Comment     " + d.comment(),
      "Marks       VIP " + Mark(d.vipFlag()) + ", kill " + Mark(d.killFlag()) + ", chat " + Mark(d.chatFlag()),
  };
}

std::vector<std::string> BoardPage() {
  const DropFileRecord& d = doorSession.dropFile;
  const HostConfigRecord& h = doorSession.hostConfig;
  return {
      "Board and line",
      "",
      "Board       " + h.boardName(),
      "Sysop       " + FitText(h.sysopName(), kFieldColumns),
      "Node        " + Number(SessionNode()),
      "Line        " + FitText(LineText(), kFieldColumns),
      "Speed       " + Number(d.connectBaudRate()) + " bps, locked at " + Number(d.lockedRate()),
      "Driver      " + std::string(doorSession.localMode ? "none (local)" : PortDriverName(SessionPortDriver())),
      "ANSI        " + Mark(doorSession.ansi),
  };
}

std::vector<std::string> SessionPage() {
  // The time left can be negative here, and it is shown even when no limit is enforced, then
  // marked as not checked.
  return {
      "Session",
      "",
      "Time on           " + Number(MinutesOn()) + " min",
      "Time left         " + Number(MinutesLeft()) + " min" + (doorSession.checkTimeLimit ? "" : " (not checked)"),
      "Minutes allowed   " + Number(doorSession.minutesAllowed),
      "Idle              " + Number(ElapsedSeconds(watchdogs.inactivityTimer)) + " s of " + Number(inactivityLimit),
      "Keys from caller  " + Number(static_cast<int32_t>(remoteKeyCount)),
  };
}

}  // namespace

namespace {

// A sysop came (no page is open for them) or went (every local key reaches the door). What runs
// on (a chat, a prompt, the wait for the caller) keeps its keys for the next sysop.
void Attend(bool attended) {
  if (attended) state.page = SysopPage::kNone;
  state.attended = attended;
}

}  // namespace

void InstallSysopConsole(bool attended) {
  sysopConsole = SysopConsoleKey;
  InstallSysopView(MakeSysopConsoleView, Attend);
  Attend(attended);
}

void RemoveSysopConsole() {
  sysopConsole = nullptr;
  InstallSysopView(nullptr);
}

SysopPage OpenSysopPage() { return state.page; }

void SysopNotice(std::string_view text) { SetSysopNotice(text); }

bool AskSysop(std::string_view prompt, std::string& answer) {
  state.prompt = prompt;
  state.answer.clear();
  state.asking = true;
  KeyCode key;
  while ((key = WaitLocalKey()) != kKeyEnter && key != kKeyEsc) {
    if (EndingKey(key)) continue;
    if (key == kKeyBackspace) {
      if (!state.answer.empty()) state.answer.pop_back();
    } else if (key >= 32 && key <= 126 && state.answer.size() < kAnswerMax) {
      state.answer += static_cast<char>(key);
    }
  }
  state.asking = false;
  answer = state.answer;
  return key == kKeyEnter && !answer.empty();
}

namespace {

// F1 to F10 open their page, or close it when it is open; any other key closes the page: false.
bool PageKey(KeyCode key) {
  if (key < kKeyF1 || key > kKeyF10) {
    state.page = SysopPage::kNone;
    return false;
  }
  SysopPage page = PageOfKey(key);
  state.page = state.page == page ? SysopPage::kNone : page;
  return true;
}

// The Shift keys that change the caller's time, security and marks: true when key was one.
bool ShiftKey(KeyCode key) {
  if (!Shifted()) return false;
  switch (key) {
    case kKeyUp: ChangeMinutes("Shift-Up", 1); return true;
    case kKeyDown: ChangeMinutes("Shift-Down", -1); return true;
    case kKeyRight: ChangeMinutes("Shift-Right", 5); return true;
    case kKeyLeft: ChangeMinutes("Shift-Left", -5); return true;
    case kKeyPgUp: ChangeSecurity("Shift-PgUp", 5); return true;
    case kKeyPgDn: ChangeSecurity("Shift-PgDn", -5); return true;
    case kKeyIns:
      ToggleMark("Shift-Ins", "VIP mark", &DropFileRecord::vipFlag, &DropFileRecord::setVipFlag);
      return true;
    case kKeyDel:
      ToggleMark("Shift-Del", "kill mark", &DropFileRecord::killFlag, &DropFileRecord::setKillFlag);
      return true;
    case kKeyHome: SetMinutes("Shift-Home", doorSession.dropFile.timeLeft()); return true;
    case kKeyEnd:
      ToggleMark("Shift-End", "chat mark", &DropFileRecord::chatFlag, &DropFileRecord::setChatFlag);
      return true;
    default: return false;
  }
}

// For as long as the console answers a key before the caller came.
struct BeforeCallerScope {
  BeforeCallerScope() { state.beforeCaller = true; }
  ~BeforeCallerScope() { state.beforeCaller = false; }
  BeforeCallerScope(const BeforeCallerScope&) = delete;
  BeforeCallerScope& operator=(const BeforeCallerScope&) = delete;
};

}  // namespace

void SysopEndingKeysWhileOutputWaits() {
  BiosKey waiting{};
  if (sysopConsole == nullptr || !state.attended || !platform::keyboard().PeekKey(waiting)) return;
  const KeyCode key = LocalKeyCode(waiting);
  if (key != kKeyAltH && key != kKeyAltQ && key != kKeyAltL) return;
  ReadLocalKey();
  BeginEnding();
  EndingKey(key);
}

void SysopKeysBeforeTheCaller() {
  // LocalKeyWaiting takes a Ctrl-Break: the program ends there.
  while (LocalKeyWaiting()) {
    if (sysopConsole == nullptr || !state.attended) return;
    KeyCode key = ReadLocalKey();
    BeforeCallerScope before;
    if (PageKey(key) || EndingKey(key) || ShiftKey(key)) continue;
    SysopNotice("no caller on the line yet: Alt-H ends the wait");
  }
}

bool SysopConsoleKey(KeyCode& key) {
  if (!state.attended) return false;
  if (state.toolRunning) return EndingKey(key);
  // Any other key than a page's closes the page and goes on as it would.
  if (PageKey(key) || EndingKey(key)) return true;
  switch (key) {
    case kKeyAltC: {
      ToolScope tool;
      RunChat();
      return true;
    }
    case kKeyAltT: TypeFile(); return true;
    case kKeyAltS:
      ClearScreen();
      SysopNotice("both screens cleared");
      ReportEvent("Alt-S: the sysop cleared both screens");
      return true;
    case kKeyAltG: SendGarbage(); return true;
    case kKeyAltJ: RunSysopShell(); return true;
    case kKeyAltZ:
      // The file send runs; the key still reaches the door afterwards.
      if (doorSession.localMode) {
        SysopNotice("no caller: a local session");
      } else if (std::string path; AskSysop("File to send: ", path)) {
        ToolScope tool;
        SendFileToCaller(path);
      }
      return false;
    default: break;
  }
  return ShiftKey(key);
}

void MakeSysopConsoleView(SysopView& view) {
  const DropFileRecord& drop = doorSession.dropFile;
  const std::array<uint8_t, 3>& colours = doorSession.consoleColours;
  view.statusAttribute = static_cast<uint8_t>((colours[1] & 7) << 4 | (colours[2] & 15));
  view.pageAttribute = static_cast<uint8_t>((colours[0] & 7) << 4 | (colours[2] & 15));
  const uint16_t node = SessionNode();
  view.node = doorSession.dropFileRead ? std::optional<uint16_t>(node) : std::nullopt;
  view.caller = drop.userName();
  view.minutesLeft = MinutesLeft();
  std::string who = " " + view.caller;
  if (!drop.location().empty()) who += ", " + drop.location();
  view.status[0] = {who, "",
                    "Sec " + Number(drop.securityLevel()) + "  Left " + Number(view.minutesLeft) + " min  Node " +
                        Number(node) + " "};
  if (state.asking) {
    view.status[1] = {" " + state.prompt + state.answer + "_", "", "  Enter OK  Esc Cancel ", true};
  } else {
    view.status[1] = {" " + LineText(), SysopNoticeText(), "  F1 Help  Alt-H Hang up  Alt-Q Quit "};
  }
  view.page.clear();
  switch (state.page) {
    case SysopPage::kNone: return;
    case SysopPage::kKeys: view.page = KeysPage(); break;
    case SysopPage::kCaller: view.page = CallerPage(); break;
    case SysopPage::kBoard: view.page = BoardPage(); break;
    case SysopPage::kSession: view.page = SessionPage(); break;
  }
  view.page.push_back("");
  view.page.push_back(std::string(3, '\xC4') + " the same F key or any other key closes " + std::string(36, '\xC4'));
  for (std::string& text : view.page) text.insert(0, 1, ' ');
}

}  // namespace qv
