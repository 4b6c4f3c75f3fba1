// The door session: the one record of switches, host data and door state for the whole run,
// and the start-up that fills it from the command line and the host's files.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "door/host_files.h"
#include "support/short_text.h"

namespace qv {

struct PortRecord;

struct DoorSession {
  uint8_t nodeNumber = 0;
  uint8_t firstSwitchParam = 1;
  std::array<uint8_t, 3> consoleColours{0, 4, 15};
  bool expandMacros = true;
  bool expandPipeCodes = true;
  bool expandAtCodes = true;
  ShortText homeDirectory;         // empty or ending with "\", at most 79 characters
  ShortText messageBaseDirectory;  // of the last conference looked up, or "NODIR"
  bool dropFileRead = false;
  bool hostConfigRead = false;
  bool checkTimeLimit = true;
  bool monochrome = false;
  bool ansi = false;
  bool localMode = true;
  bool checkCarrier = true;
  bool quietMode = false;
  bool sysopKeysDisabled = false;
  bool lastKeyRemote = false;
  bool reportRunTimeErrors = true;
  ShortText clearScreenSequence = "\x1b[2J";
  int16_t minutesAllowed = 0;
  uint8_t lastOpenResult = 0;
  uint8_t savedTextAttr = 7;
  uint8_t startVideoMode = 3;
  PortRecord* port = nullptr;  // the session's port; none in a local session
  uint16_t startHour = 0;
  uint16_t startMinute = 0;
  bool directVideo = true;
  DropFileRecord dropFile;
  HostConfigRecord hostConfig;
  ConferenceRecord conference;
};

// The one session of the process.
extern DoorSession doorSession;

inline constexpr std::size_t kHomeDirectoryMax = 79;
// The PC attributes of the six colour sequences when the host configuration gives none.
inline constexpr uint8_t kDefaultColourAttributes[6] = {7, 9, 15, 1, 14, 11};

// Installs the session end, notes the local screen, parses the switches around reading the
// host's files, and opens the port for a remote session. May end the program.
void StartDoorSession();
// Both switch passes, with the host files read between them. May end the program.
void ParseSwitches();
// -Nx: sets nodeNumber from the one digit x, or ends the program with code 2.
void ReadNodeSwitch(std::string_view parameter);
// The switch help on the local screen; ends the program with code 0.
[[noreturn]] void ShowSwitchHelp();
// The switch error screen on the local screen; ends the program with the code. parameter is the
// one at fault, for the host's log.
[[noreturn]] void SwitchError(uint8_t code, std::string_view parameter = {});
// The run mode: the first word of the drop file's door arguments as a number, 0 for none.
int16_t SessionRunMode();
// The node of the call as the sysop knows it: another host's drop file's, else the -N digit.
uint16_t SessionNode();

}  // namespace qv
