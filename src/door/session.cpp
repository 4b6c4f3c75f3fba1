/*
 * Holds the one session record and fills it at start-up, from the command line, the home directory
 * variable and the host's files. StartDoorSession sets the order: it notes the local screen, lets
 * ParseSwitches settle the mode, then opens the port. Help requests and bad switches leave through
 * Halt, and the code after those calls relies on their not returning.
 */
#include "door/session.h"

#include <string>
#include <vector>

#include "door/host_files.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/session_events.h"
#include "door/session_port.h"
#include "platform/platform.h"
#include "support/environment.h"
#include "support/exit_chain.h"
#include "support/format.h"

namespace qv {

DoorSession doorSession;

namespace {

constexpr uint8_t kMonochromeMode = 7;
constexpr char kHelpCredit[] = "[ Quorvelin - bulletin door ]";
static_assert(sizeof kHelpCredit - 1 == 29, "the help footer is 80 wide");

char SwitchLetter(std::string_view parameter) {
  const char c = parameter[1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSwitch(std::string_view parameter) {
  return parameter.size() >= 2 && (parameter[0] == '/' || parameter[0] == '-');
}

// The parameters the switch passes look at: firstSwitchParam to the last.
std::vector<std::string> SwitchParameters() {
  std::vector<std::string> all = platform::dos().Parameters();
  // firstSwitchParam counts from 1: with three parameters, a value of 3 returns just the last one,
  // and 0 or 4 returns none.
  const std::size_t first = doorSession.firstSwitchParam;
  if (first == 0 || first > all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(first - 1), all.end()};
}

}  // namespace

void StartDoorSession() {
  DoorSession& s = doorSession;
  // Installed first because ParseSwitches and OpenSessionPort can end the program, and
  // SessionExitProc must run then too.
  InstallExitProc(SessionExitProc);
  s.savedTextAttr = platform::screen().TextAttr();
  s.startVideoMode = platform::screen().VideoMode();
  if (s.startVideoMode == kMonochromeMode) s.monochrome = true;
  ParseSwitches();
  // The console builds its status attribute from the last two values: {0, 4, 15} gives 0x4F, {0,
  // 0, 15} gives 0x0F.
  if (s.monochrome) s.consoleColours = {0, 0, 15};
  if (!s.dropFileRead || !s.hostConfigRead) {
    s.localMode = true;
    s.checkCarrier = false;
  }
  // Runs once localMode is settled, because it reports the mode, and before the port is opened, so
  // the start is logged ahead of a failed open.
  ReportSessionStart();
  if (s.localMode) {
    s.checkCarrier = false;
  } else {
    OpenSessionPort();
  }
  // These defaults stay in memory: SessionExitProc writes the host configuration back only if it
  // was read.
  if (!s.hostConfigRead)
    for (int k = 1; k <= 6; ++k)
      s.hostConfig.setColourSequence(k, AttributeToSgr(kDefaultColourAttributes[k - 1]) + "m");
}

// The second pass follows the reading of the files so that A, C, L and T have the last word over
// what the files set; each pass skips the other's letters.
void ParseSwitches() {
  DoorSession& s = doorSession;
  const std::vector<std::string> parameters = SwitchParameters();
  for (const std::string& parameter : parameters) {
    if (!IsSwitch(parameter)) SwitchError(kExitAbnormal, parameter);
    switch (SwitchLetter(parameter)) {
      // ShowSwitchHelp does not return, so this case never runs on into 'D'.
      case '?': ShowSwitchHelp();
      case 'D': s.directVideo = false; break;
      case 'N': ReadNodeSwitch(parameter); break;
      case 'Q': s.quietMode = true; break;
      default: break;
    }
  }
  platform::screen().SetDirectVideo(s.directVideo);

  s.homeDirectory = GetEnvValue("VRXHOME");
  if (!s.homeDirectory.empty() && s.homeDirectory.back() != '\\') s.homeDirectory += '\\';
  if (s.homeDirectory.size() > kHomeDirectoryMax) s.homeDirectory.resize(kHomeDirectoryMax);

  ReadDropFile();
  ReadHostConfig();

  for (const std::string& parameter : parameters) {
    if (!IsSwitch(parameter)) SwitchError(kExitAbnormal, parameter);
    switch (SwitchLetter(parameter)) {
      case 'A': s.ansi = false; break;
      case 'C': s.checkCarrier = false; break;
      case 'L': s.localMode = true; break;
      case 'T': s.checkTimeLimit = false; break;
      default: break;
    }
  }
}

int16_t SessionRunMode() { return TextToInt(ExtractWords(doorSession.dropFile.doorArguments(), 1, 1)); }

uint16_t SessionNode() {
  const uint16_t host = CurrentPlatform().hostNode;
  return host != 0 ? host : doorSession.nodeNumber;
}

void ReadNodeSwitch(std::string_view parameter) {
  // The length must be exactly three: "-N7" sets node 7, while "-N" and "-N12" end the program.
  if (parameter.size() != 3) SwitchError(kExitBadNode, parameter);
  doorSession.nodeNumber = static_cast<uint8_t>(TextToInt(parameter.substr(2, 1)));
  // Reported after nodeNumber is set, because the event carries SessionNode(); a non-digit does
  // not end the program.
  if (parameter[2] < '0' || parameter[2] > '9')
    ReportEvent(MakeShort(parameter) + ": '" + parameter[2] + "' is not a digit, so the node is 0");
}

void ShowSwitchHelp() {
  WriteLocalLine("");
  WriteLocalLine(" Valid command line switches for all doors written with ZiNDOR Version 2.66");
  WriteLocalLine("");
  for (const char* line :
       {" -A  Force no ANSI color switch", " -C  Force no carrier checking switch",
        " -D  Force no direct screen writes switch", " -L  Force local mode switch", " -N  Node number switch",
        " -T  Time limit override switch", " -Q  Local quiet mode switch", " -?  This help screen switch"})
    WriteLocalLine(line);
  WriteLocalLine("");
  const std::string rule(25, '\xC4');
  WriteLocalLine(" " + rule + kHelpCredit + rule);
  ReportEvent("the switch help was shown (-?)");
  Halt(kExitNormal);
}

// The screen shows only the kind of error, and the parameter itself goes to the log. Any code but
// kExitBadNode gets the general text.
void SwitchError(uint8_t code, std::string_view parameter) {
  WriteLocalLine("");
  WriteLocalLine("ZiNDOR 2.66: Abnormal termination.");
  const ShortText error = "ERROR #" + IntToText(code) + " ";
  const ShortText text = code == kExitBadNode ? "Invalid or missing value in -N:x. \"x\" should be 0..9"
                                              : "Unknown or incorrect argument on command line.";
  WriteLocal(error);
  WriteLocalLine(text);
  ReportEvent("ZiNDOR 2.66: Abnormal termination. " + error + text + " (the parameter \"" + MakeShort(parameter) +
              "\")");
  WriteLocalLine("");
  WriteLocalLine("Use /? or -? for help with command line switches...");
  WriteLocalLine("");
  Halt(code);
}

}  // namespace qv
