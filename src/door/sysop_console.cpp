#include "door/sysop_console.h"

#include <algorithm>
#include <array>

#include "door/display_files.h"
#include "door/file_send.h"
#include "door/host_files.h"
#include "door/output.h"
#include "door/saved_screen.h"
#include "door/session.h"
#include "door/session_port.h"
#include "door/sysop_chat.h"
#include "door/sysop_shell.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/exit_chain.h"
#include "support/format.h"

namespace qv {
namespace {

constexpr int kWidth = 80;
constexpr int kQuitSteps = 5;
constexpr uint16_t kQuitStepMs = 200;

struct ConsoleState {
  SysopPage page = SysopPage::kNone;
  bool toolRunning = false;  // a tool (chat, a typed file, a prompt) has the keys
  bool asking = false;       // the status row asks the sysop for a line of text
  std::string prompt, answer;
  bool attended = false;  // a sysop can press keys: they are the console's
};
ConsoleState state;

constexpr KeyCode kKeyBackspace = 8;
constexpr size_t kGarbageBytes = 48;

// Holds the keys for a tool while it runs: the console then only takes the keys that end the call.
struct ToolScope {
  ToolScope() { state.toolRunning = true; }
  ~ToolScope() { state.toolRunning = false; }
  ToolScope(const ToolScope&) = delete;
  ToolScope& operator=(const ToolScope&) = delete;
};

bool Shifted() { return (platform::keyboard().ShiftFlags() & (kShiftLeft | kShiftRight)) != 0; }

// The left text and the right text on one row of the width, the left one cut first.
std::string Row(std::string left, const std::string& right) {
  std::string r = right.substr(0, kWidth);
  left.resize(kWidth - r.size(), ' ');
  return left + r;
}

std::string Number(int32_t value) { return IntToText(value); }

void ChangeMinutes(int delta) {
  doorSession.minutesAllowed = static_cast<int16_t>(std::clamp(doorSession.minutesAllowed + delta, 0, 999));
}

void ChangeSecurity(int delta) {
  DropFileRecord& drop = doorSession.dropFile;
  drop.setSecurityLevel(static_cast<uint16_t>(std::clamp(drop.securityLevel() + delta, 0, 255)));
}

// The sysop ends the door: a countdown the caller sees too, then exit code 1.
[[noreturn]] void QuitDoor() {
  SetColour(7, 0);
  NewLine();
  WriteText("The sysop returns you to the BBS in");
  for (int step = kQuitSteps; step >= 1; --step) {
    WriteText(" " + Number(step));
    platform::screen().Delay(kQuitStepMs);
  }
  NewLine();
  Halt(kExitAbnormal);
}

[[noreturn]] void LockOut() {
  doorSession.dropFile.setSecurityLevel(0);
  DisplayFile(doorSession.hostConfig.textDirectory() + "LOCKOUT", false);
  EndSession();
}

// Alt-Q, Alt-H and Alt-L end the call whatever else the console is doing.
bool EndingKey(KeyCode key) {
  switch (key) {
    case kKeyAltQ: QuitDoor();
    case kKeyAltH: EndSession();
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
  int on = now.hour * 60 + now.minute - (doorSession.startHour * 60 + doorSession.startMinute);
  return on < 0 ? on + 24 * 60 : on;
}

std::string Mark(uint8_t flag) { return flag ? "yes" : "no"; }

std::vector<std::string> KeysPage() {
  return {
      "Sysop keys",
      "",
      "F1 this help   F2 the caller   F3 board and line   F4 session (the same key closes)",
      "",
      "Alt-H  hang up (exit 0)            Alt-Q  quit to the BBS after a countdown (exit 1)",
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
      "Uploads     " + Number(d.uploads()) + " files, " + Number(d.uploadKilobytes()) + " KB; this week " +
          Number(d.uploadedWeek()) + ", this month " + Number(d.uploadedMonth()),
      "Downloads   " + Number(d.downloads()) + " files, " + Number(d.downloadKilobytes()) + " KB; this week " +
          Number(d.downloadedWeek()) + ", this month " + Number(d.downloadedMonth()),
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
      "Sysop       " + h.sysopName(),
      "Node        " + Number(doorSession.nodeNumber),
      "Line        " + LineText(),
      "Speed       " + Number(d.connectBaudRate()) + " bps, locked at " + Number(d.lockedRate()),
      "Driver      " + std::string(doorSession.localMode ? "none (local)" : PortDriverName(SessionPortDriver())),
      "ANSI        " + Mark(doorSession.ansi),
  };
}

std::vector<std::string> SessionPage() {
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

// A sysop came (the console starts afresh) or went (every local key reaches the door).
void Attend(bool attended) {
  if (attended) state = ConsoleState{};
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
    } else if (key >= 32 && key <= 126 && state.answer.size() < size_t{kWidth} * 4) {
      state.answer += static_cast<char>(key);
    }
  }
  state.asking = false;
  answer = state.answer;
  return key == kKeyEnter && !answer.empty();
}

bool SysopConsoleKey(KeyCode& key) {
  if (!state.attended) return false;
  if (state.toolRunning) return EndingKey(key);
  SetSysopNotice("");
  if (key >= kKeyF1 && key <= kKeyF10) {
    SysopPage page = PageOfKey(key);
    state.page = state.page == page ? SysopPage::kNone : page;
    return true;
  }
  // Any other key closes the page and goes on as it would.
  state.page = SysopPage::kNone;
  if (EndingKey(key)) return true;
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
  if (!Shifted()) return false;
  DropFileRecord& drop = doorSession.dropFile;
  switch (key) {
    case kKeyUp: ChangeMinutes(1); return true;
    case kKeyDown: ChangeMinutes(-1); return true;
    case kKeyRight: ChangeMinutes(5); return true;
    case kKeyLeft: ChangeMinutes(-5); return true;
    case kKeyPgUp: ChangeSecurity(5); return true;
    case kKeyPgDn: ChangeSecurity(-5); return true;
    case kKeyIns: drop.setVipFlag(drop.vipFlag() ? 0 : 1); return true;
    case kKeyDel: drop.setKillFlag(drop.killFlag() ? 0 : 1); return true;
    case kKeyHome: doorSession.minutesAllowed = std::clamp<int16_t>(drop.timeLeft(), 0, 999); return true;
    case kKeyEnd: drop.setChatFlag(drop.chatFlag() ? 0 : 1); return true;
    default: return false;
  }
}

void MakeSysopConsoleView(SysopView& view) {
  const DropFileRecord& drop = doorSession.dropFile;
  const std::array<uint8_t, 3>& colours = doorSession.consoleColours;
  view.statusAttribute = static_cast<uint8_t>((colours[1] & 7) << 4 | (colours[2] & 15));
  view.pageAttribute = static_cast<uint8_t>((colours[0] & 7) << 4 | (colours[2] & 15));
  const uint16_t node = CurrentPlatform().hostNode != 0 ? CurrentPlatform().hostNode : doorSession.nodeNumber;
  view.node = doorSession.dropFileRead ? std::optional<uint16_t>(node) : std::nullopt;
  view.caller = drop.userName();
  view.minutesLeft = MinutesLeft();
  std::string who = " " + view.caller;
  if (!drop.location().empty()) who += ", " + drop.location();
  view.status[0] = Row(who, "Sec " + Number(drop.securityLevel()) + "  Left " + Number(view.minutesLeft) +
                                " min  Node " + Number(node) + " ");
  if (state.asking) {
    // The end of a long answer, where the sysop types.
    std::string asked = " " + state.prompt + state.answer + "_";
    constexpr size_t kRoom = kWidth - 24;
    if (asked.size() > kRoom) asked = " ..." + asked.substr(asked.size() - (kRoom - 4));
    view.status[1] = Row(asked, "  Enter OK  Esc Cancel ");
  } else {
    const std::string keys = "  F1 Help  Alt-H Hang up  Alt-Q Quit ";
    std::string line = " " + LineText();
    if (!SysopNoticeText().empty()) {
      // A long line description is cut before the notice is.
      std::string notice = "  [" + SysopNoticeText() + "]";
      size_t room = kWidth - keys.size();
      notice.resize(std::min(notice.size(), room - 1));
      line.resize(std::min(line.size(), room - notice.size()));
      line += notice;
    }
    view.status[1] = Row(line, keys);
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
  view.page.push_back(std::string(3, '\xC4') + " the same F key or any other key closes " + std::string(37, '\xC4'));
  for (std::string& text : view.page) text = Row(text.insert(0, 1, ' '), "");
}

}  // namespace qv
