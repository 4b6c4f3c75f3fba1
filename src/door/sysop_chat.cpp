#include "door/sysop_chat.h"

#include <algorithm>
#include <string>

#include "door/keys.h"
#include "door/output.h"
#include "door/saved_screen.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/watchdogs.h"
#include "platform/platform.h"

namespace qv {
namespace {

constexpr uint8_t kColumns = 80;
constexpr KeyCode kKeyBackspace = 8;
constexpr KeyCode kKeyDelete = 127;  // what many callers' terminals send for Backspace

enum class Side { kNone, kSysop, kCaller };

struct Chat {
  Side typing = Side::kNone;  // whose colour is set
  std::string word;           // the word being typed on the row, to carry over at the right edge
};

// What each side may type: the sysop's extended keys and both sides' cursor keys (code 199 to
// 209) are not text; the caller's other bytes above 127 are code page 437 characters.
bool Printable(KeyCode key, Side side) {
  if (key >= 32 && key <= 126) return true;
  return side == Side::kCaller && key >= 128 && !(key >= kKeyHome && key <= 209);
}

void UseColourOf(Chat& chat, Side side) {
  if (chat.typing == side) return;
  chat.typing = side;
  chat.word.clear();
  if (doorSession.ansi) WriteText(doorSession.hostConfig.colourSequence(side == Side::kSysop ? 5 : 6));
}

// One character at the cursor; a word that would run past the last column moves to the next row.
void Type(Chat& chat, KeyCode key) {
  if (platform::screen().WhereX() >= kColumns) {
    if (key == ' ') {
      NewLine();
      chat.word.clear();
      return;
    }
    if (!chat.word.empty() && chat.word.size() < kColumns - 1u) {
      std::string erase;
      for (size_t i = 0; i < chat.word.size(); ++i) erase += "\b \b";
      WriteText(erase);
      NewLine();
      WriteText(chat.word);
    } else {
      NewLine();
      chat.word.clear();
    }
  }
  WriteText(std::string(1, static_cast<char>(key)));
  if (key == ' ')
    chat.word.clear();
  else
    chat.word += static_cast<char>(key);
}

void Erase(Chat& chat) {
  if (platform::screen().WhereX() <= 1) return;
  WriteText("\b \b");
  if (!chat.word.empty()) chat.word.pop_back();
}

}  // namespace

void RunChat() {
  const SavedScreen saved = SaveScreen();
  const int leftAtStart = MinutesLeft();
  // The clock goes on while they chat; the minutes it takes from the caller are given back.
  auto giveBack = [leftAtStart] {
    doorSession.minutesAllowed =
        static_cast<int16_t>(std::clamp(doorSession.minutesAllowed + leftAtStart - MinutesLeft(), 0, 999));
  };
  ReportEvent("the sysop opened a chat");
  ClearScreen();
  Chat chat;
  UseColourOf(chat, Side::kSysop);
  WriteLine("The sysop is here to chat with you.");
  NewLine();
  for (;;) {
    KeyCode key = GetKey();
    giveBack();
    const Side side = doorSession.lastKeyRemote ? Side::kCaller : Side::kSysop;
    if (side == Side::kSysop && key == kKeyEsc) break;
    if (key == kKeyEnter) {
      UseColourOf(chat, side);
      NewLine();
      chat.word.clear();
    } else if (key == kKeyBackspace || (side == Side::kCaller && key == kKeyDelete)) {
      UseColourOf(chat, side);
      Erase(chat);
    } else if (Printable(key, side)) {
      UseColourOf(chat, side);
      Type(chat, key);
    }
  }
  giveBack();
  SetColour(7, 0);
  RestoreScreen(saved, "The chat has ended.");
  ReportEvent("the sysop ended the chat");
}

}  // namespace qv
