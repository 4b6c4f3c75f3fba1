// The bulletin menu: its two definition files and screen file at fixed paths under C:\TOOLS\,
// the drawing of the screen, items and markers, and the lightbar loop that moves the markers
// with Up and Down, shows the bulletin of the marked row on Enter and leaves on Esc.
#pragma once
#include <array>
#include <cstdint>

#include "door/keys.h"
#include "support/short_text.h"

namespace qv {

inline constexpr const char* kMenuConfigFile = "C:\\TOOLS\\KVR_LX10.CF1";
inline constexpr const char* kMenuItemsFile = "C:\\TOOLS\\KVR_LX10.CF2";
inline constexpr const char* kMenuScreenFile = "C:\\TOOLS\\KVR_LX10";

// The item list holds 13 texts of at most 25 characters.
constexpr int kMaxMenuItems = 13;
constexpr std::size_t kMenuItemMax = 25;

// The ten lines of the configuration file, in file order.
struct MenuConfig {
  ShortText itemPrefix;            // line 1: written before every item text
  ShortText markerPrefix;          // line 2
  ShortText markerText;            // line 3: the marker is markerPrefix + markerText
  int16_t itemCount = 0;           // line 4: at most 13 are read and drawn
  ShortText itemColumn;            // line 5, converted by every DrawMenu
  ShortText itemRowBase;           // line 6, converted by every DrawMenu: item k on row base + k + 1
  int16_t leftMarkerColumn = 0;    // line 7
  int16_t rightMarkerColumn = 0;   // line 8
  int16_t firstRow = 0;            // line 9: the first selectable row
  int16_t rightMarkerWrapRow = 0;  // line 10: the right marker's row after Down wraps
};

struct LightbarState {
  uint8_t leftRow = 0;  // decides the bulletin Enter shows
  uint8_t rightRow = 0;
  KeyCode lastKey = 0;
};

extern MenuConfig menuConfig;
extern std::array<ShortText, kMaxMenuItems> menuItems;
extern LightbarState lightbar;

// An I/O error of a definition file, which ends a session with that run-time error: the code
// (0 for none) and the file.
struct MenuFileError {
  uint16_t code = 0;
  const char* file = nullptr;
};

// The configuration file read into config as the menu reads it (and its lines as read into
// lines); a line the file does not have is empty. The items file's first count lines (at most
// 13) as it has them, uncut.
constexpr int kMenuConfigLines = 10;
MenuFileError LoadMenuConfig(MenuConfig& config, std::array<ShortText, kMenuConfigLines>* lines = nullptr);
MenuFileError LoadMenuItemLines(int count, std::array<ShortText, kMaxMenuItems>& lines);
// The count the menu reads and draws items by (none when 0 or less) and wraps the markers by:
// the configuration's, at most 13.
int16_t MenuItemsUsed(const MenuConfig& config);

// The display file of bulletin 1 to 10: "C:\TOOLS\BULL01" to "C:\TOOLS\BULL10".
ShortText BulletinFileName(int number);
// The menu rows whose Enter opens a bulletin, the first row bulletin 1, and the bulletin a row
// opens (0 for none).
constexpr int kFirstBulletinRow = 9;
constexpr int kLastBulletinRow = 18;
constexpr int BulletinOfRow(int row) {
  return row >= kFirstBulletinRow && row <= kLastBulletinRow ? row - kFirstBulletinRow + 1 : 0;
}

// A file that cannot be opened or read ends the program with that run-time error.
void ReadMenuConfig();
void ReadMenuItems();
void DrawMenu();
void DrawMarkers(uint8_t leftRow, uint8_t rightRow);
// Returns only through the end of the program: Esc, or a watchdog inside the key wait.
[[noreturn]] void RunLightbar();

// The menu run mode: read the files, draw the menu, save the cursor, put both markers on the
// first row and run the lightbar loop.
[[noreturn]] void RunMenu();

}  // namespace qv
