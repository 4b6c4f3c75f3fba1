/*
 * Reads the menu's settings and item texts into menuConfig and menuItems, draws them, and then
 * loops on keys until the program ends. Each definition file goes through a DefinitionFile, whose
 * first error the Load functions return and the Read functions turn into a run-time error. The
 * settings have to be read before the items, since the item count among them limits how many items
 * are read and drawn and where the markers wrap. The loop keeps the marker rows in lightbar, and
 * the left row alone decides when to wrap and which bulletin opens.
 */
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

// A definition file read line by line; the first error it meets is kept, and the reads after
// it give empty lines.
struct DefinitionFile {
  const char* name;  // one of the fixed names, which outlive the file
  SharedTextFile file;
  MenuFileError error;

  explicit DefinitionFile(const char* fixedName) : name(fixedName) {
    AssignText(file, name);
    // A failed open is kept like a read error, so Line then gives empty texts without touching the
    // file.
    Check(ResetText(file));
  }
  ShortText Line() {
    ShortText line;
    if (error.code == 0) Check(ReadTextLineAndSkip(file, line));
    return line;
  }
  MenuFileError Close() {
    // An error from closing is kept too, but only when nothing failed before it.
    if (file.mode != kTextClosed) Check(CloseText(file));
    return error;
  }
  void Check(uint16_t result) {
    if (result != 0 && error.code == 0) error = MenuFileError{result, name};
  }
};

void RunErrorOf(const MenuFileError& error) {
  if (error.code != 0) RunError(static_cast<uint8_t>(error.code), error.file);
}

// The number of items read and drawn, and the count the markers wrap by.
int16_t ItemsUsed() { return MenuItemsUsed(menuConfig); }

// With firstRow 9 and 10 items this is row 18; with no items it is the row above firstRow.
int16_t LastRow() { return static_cast<int16_t>(menuConfig.firstRow + ItemsUsed() - 1); }

// Writes prefix and text as one text, cut to 255 characters.
void WriteJoined(const ShortText& prefix, const ShortText& text) { WriteText(MakeShort(prefix + text)); }

}  // namespace

ShortText BulletinFileName(int number) { return "C:\\TOOLS\\BULL" + TwoDigitText(static_cast<uint16_t>(number)); }

MenuFileError LoadMenuConfig(MenuConfig& config, std::array<ShortText, kMenuConfigLines>* linesRead) {
  DefinitionFile file(kMenuConfigFile);
  std::array<ShortText, kMenuConfigLines> lines;
  for (ShortText& line : lines) line = file.Line();
  if (linesRead != nullptr) *linesRead = lines;
  const MenuFileError error = file.Close();
  // config is filled even after an error, with empty texts for the lines not read, so a caller has
  // to look at the returned error before using it.
  config = MenuConfig{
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
  return error;
}

MenuFileError LoadMenuItemLines(int count, std::array<ShortText, kMaxMenuItems>& lines) {
  DefinitionFile file(kMenuItemsFile);
  for (int k = 0; k < std::min(count, kMaxMenuItems); ++k) lines[k] = file.Line();
  return file.Close();
}

int16_t MenuItemsUsed(const MenuConfig& config) { return std::min<int16_t>(config.itemCount, kMaxMenuItems); }

void ReadMenuConfig() { RunErrorOf(LoadMenuConfig(menuConfig)); }

void ReadMenuItems() {
  std::array<ShortText, kMaxMenuItems> lines;
  RunErrorOf(LoadMenuItemLines(ItemsUsed(), lines));
  for (int k = 0; k < ItemsUsed(); ++k) menuItems[k] = lines[k].substr(0, kMenuItemMax);
}

// The row is stepped before each item and one more is added for the cursor, so a row base of 7
// puts the first item on row 9 and the second on row 10.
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

    // The rows still hold the old position here, so the markers have to be blanked before the
    // switch changes them.
    MoveCursor(static_cast<uint8_t>(menuConfig.leftMarkerColumn), lightbar.leftRow);
    WriteText(" ");
    MoveCursor(static_cast<uint8_t>(menuConfig.rightMarkerColumn), lightbar.rightRow);
    WriteText(" ");

    switch (key) {
      case kKeyUp:
        --lightbar.leftRow;
        --lightbar.rightRow;
        // Going up past the first row puts both markers on the last item's row.
        if (lightbar.leftRow < menuConfig.firstRow)
          lightbar.leftRow = lightbar.rightRow = static_cast<uint8_t>(LastRow());
        DrawMarkers(lightbar.leftRow, lightbar.rightRow);
        break;
      case kKeyDown:
        ++lightbar.leftRow;
        ++lightbar.rightRow;
        // With firstRow 9 and 10 items, Down from row 18 gives 19, which is past the last row, and
        // the left marker returns to 9. The right marker takes its own configured row, so the two
        // can differ after this wrap.
        if (lightbar.leftRow > LastRow()) {
          lightbar.leftRow = static_cast<uint8_t>(menuConfig.firstRow);
          lightbar.rightRow = static_cast<uint8_t>(menuConfig.rightMarkerWrapRow);
        }
        DrawMarkers(lightbar.leftRow, lightbar.rightRow);
        break;
      case kKeyEnter:
        if (const int bulletin = BulletinOfRow(lightbar.leftRow); bulletin != 0) {
          ClearScreen();
          DisplayFile(BulletinFileName(bulletin), false);
          // Holds the bulletin on the screen until a key comes; the key is dropped and does not
          // reach lastKey.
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
