#include "app/menu.h"

#include "door/display_files.h"
#include "door/output.h"
#include "support/exit_chain.h"
#include "support/files.h"
#include "support/format.h"

namespace qv {

MenuConfig menuConfig;
std::array<ShortText, kMaxMenuItems> menuItems;
LightbarState lightbar;

namespace {

// Opens a definition file for reading; a failure is the program's run-time error.
void OpenDefinitionFile(SharedTextFile& file, const char* name) {
  AssignText(file, name);
  if (uint16_t result = ResetText(file); result != 0) RunError(static_cast<uint8_t>(result), name);
}

ShortText ReadDefinitionLine(SharedTextFile& file) {
  ShortText line;
  if (uint16_t result = ReadTextLineAndSkip(file, line); result != 0) RunError(static_cast<uint8_t>(result), file.name);
  return line;
}

void CloseDefinitionFile(SharedTextFile& file) {
  if (uint16_t result = CloseText(file); result != 0) RunError(static_cast<uint8_t>(result), file.name);
}

// The number of items read and drawn, and the count the markers wrap by.
int16_t ItemsUsed() { return std::min<int16_t>(menuConfig.itemCount, kMaxMenuItems); }

int16_t LastRow() { return static_cast<int16_t>(menuConfig.firstRow + ItemsUsed() - 1); }

// Writes prefix and text as one text, cut to 255 characters.
void WriteJoined(const ShortText& prefix, const ShortText& text) { WriteText(MakeShort(prefix + text)); }

}  // namespace

ShortText BulletinFileName(int number) { return "C:\\TOOLS\\BULL" + TwoDigitText(static_cast<uint16_t>(number)); }

void ReadMenuConfig() {
  SharedTextFile file;
  OpenDefinitionFile(file, kMenuConfigFile);
  std::array<ShortText, 10> lines;
  for (ShortText& line : lines) line = ReadDefinitionLine(file);
  CloseDefinitionFile(file);
  menuConfig = MenuConfig{
      .itemPrefix = lines[0],
      .markerPrefix = lines[1],
      .markerText = lines[2],
      .itemCount = TextToInt(lines[3]),
      .itemColumn = lines[4],
      .itemRowBase = lines[5],
      .leftMarkerColumn = TextToInt(lines[6]),
      .rightMarkerColumn = TextToInt(lines[7]),
      .firstRow = TextToInt(lines[8]),
      .rightMarkerWrapRow = TextToInt(lines[9]),
  };
}

void ReadMenuItems() {
  SharedTextFile file;
  OpenDefinitionFile(file, kMenuItemsFile);
  for (int k = 0; k < ItemsUsed(); ++k) {
    ShortText line = ReadDefinitionLine(file);
    menuItems[k] = line.substr(0, kMenuItemMax);
  }
  CloseDefinitionFile(file);
}

void DrawMenu() {
  int16_t column = TextToInt(menuConfig.itemColumn);
  int16_t row = TextToInt(menuConfig.itemRowBase);
  DisplayFile(kMenuScreenFile, false);
  for (int k = 0; k < ItemsUsed(); ++k) {
    ++row;
    MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row + 1));
    WriteJoined(menuConfig.itemPrefix, menuItems[k]);
  }
}

void DrawMarkers(uint8_t leftRow, uint8_t rightRow) {
  MoveCursor(static_cast<uint8_t>(menuConfig.leftMarkerColumn), leftRow);
  WriteJoined(menuConfig.markerPrefix, menuConfig.markerText);
  MoveCursor(static_cast<uint8_t>(menuConfig.rightMarkerColumn), rightRow);
  WriteJoined(menuConfig.markerPrefix, menuConfig.markerText);
}

void RunLightbar() {
  for (;;) {
    KeyCode& key = lightbar.lastKey;
    do key = GetKey();
    while (key != kKeyEnter && key != kKeyEsc && key != kKeyUp && key != kKeyDown);

    MoveCursor(static_cast<uint8_t>(menuConfig.leftMarkerColumn), lightbar.leftRow);
    WriteText(" ");
    MoveCursor(static_cast<uint8_t>(menuConfig.rightMarkerColumn), lightbar.rightRow);
    WriteText(" ");

    switch (key) {
      case kKeyUp:
        --lightbar.leftRow;
        --lightbar.rightRow;
        if (lightbar.leftRow < menuConfig.firstRow)
          lightbar.leftRow = lightbar.rightRow = static_cast<uint8_t>(LastRow());
        DrawMarkers(lightbar.leftRow, lightbar.rightRow);
        break;
      case kKeyDown:
        ++lightbar.leftRow;
        ++lightbar.rightRow;
        if (lightbar.leftRow > LastRow()) {
          lightbar.leftRow = static_cast<uint8_t>(menuConfig.firstRow);
          lightbar.rightRow = static_cast<uint8_t>(menuConfig.rightMarkerWrapRow);
        }
        DrawMarkers(lightbar.leftRow, lightbar.rightRow);
        break;
      case kKeyEnter:
        if (lightbar.leftRow >= 9 && lightbar.leftRow <= 18) {
          ClearScreen();
          DisplayFile(BulletinFileName(lightbar.leftRow - 8), false);
          GetKey();
          DrawMenu();
          DrawMarkers(lightbar.leftRow, lightbar.rightRow);
        }
        break;
      default:  // Esc
        MoveCursor(1, 22);
        WriteText("HALLO");
        Halt(kExitNormal);
    }
  }
}

void RunMenu() {
  ReadMenuConfig();
  ReadMenuItems();
  DrawMenu();
  SaveCursor();
  lightbar.leftRow = lightbar.rightRow = static_cast<uint8_t>(menuConfig.firstRow);
  DrawMarkers(lightbar.leftRow, lightbar.rightRow);
  RunLightbar();
}

}  // namespace qv
