/*
 * Winds the session down and turns run-time error codes into text for the log and the screen.
 * SessionExitProc writes the host's files back first, then shows a pending run-time error while
 * the port is still open, and only then drains and closes the port and restores the local screen.
 * What it does depends on the flags in doorSession, so an end during start-up skips the files that
 * were not read and a port that was not opened.
 */
#include "door/session_end.h"

#include <algorithm>
#include <string>

#include "comm/driver_table.h"
#include "comm/port_layer.h"
#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/session_port.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/exit_chain.h"
#include "support/files.h"
#include "support/format.h"

namespace qv {
namespace {

struct CodeText {
  uint8_t code;
  const char* text;
};

// ErrorText searches this table from the top, so the order of the entries does not matter; a code
// without an entry, such as 7, gets the fallback text.
constexpr CodeText kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

// The screen's rows take 79 characters: an 80th would move the cursor on to the next row, and
// the line end after it would leave a row empty. A longer path keeps its end, the program's name.
std::string FitPath(const std::string& path, std::size_t width) {
  // The width must be at least 3, or the unsigned subtraction below wraps. The "namely" row leaves
  // 79 - 10 = 69, so a path of 80 characters becomes "..." and its last 66; the "of" row leaves 79
  // - 5 - 34 = 40.
  if (path.size() <= width) return path;
  return "..." + path.substr(path.size() - (width - 3));
}

constexpr std::size_t kRowText = 79;

// Writes to both sides, so it has to run before SessionExitProc closes the port.
void ShowReportScreen(uint8_t code) {
  const std::string path = platform::dos().ProgramPath();
  const std::string namely = "  namely: ";
  const std::string publisherOf = "  of ";
  const std::string toCorrect = " so they may correct the problem. ";
  SetColour(7, 0);
  ClearScreen();
  NewLine();
  WriteLine("  ZiNDOR has intercepted a run-time error!");
  NewLine();
  WriteLine("  Exception: Your computer has attempted to execute an invalid");
  WriteLine("  instruction due to an error in one of your programs,");
  WriteLine(namely + FitPath(path, kRowText - namely.size()));
  NewLine();
  WriteLine("  This is NOT a ZiNDOR error, but ZiNDOR is reporting the error so");
  WriteLine("  you will know what program caused the error and so you can take");
  WriteLine("  appropriate steps to prevent this same error from occuring again.");
  NewLine();
  WriteLine("  Please write down the information below and contact the publisher");
  WriteLine(publisherOf + FitPath(path, kRowText - publisherOf.size() - toCorrect.size()) + toCorrect);
  WriteLine("  It might also be a good idea to write down WHEN this error occures,");
  WriteLine("  it may be valuable information for the programmer.");
  NewLine();
  // The 7 and 37 rule characters and the 21 of the title make 65, the length of the closing rule
  // below.
  WriteLine("  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4'));
  ErrorLine(code);
  WriteLine("  " + std::string(65, '\xC4'));
  NewLine();
}

}  // namespace

// The class comes from the range alone, so a code missing from the table still has one: 7 is a
// "DOS ERROR". 0 and 250 to 255 are unknown.
ShortText ErrorClass(uint8_t code) {
  if (code >= 1 && code <= 99) return "DOS ERROR";
  if (code >= 100 && code <= 149) return "I/O ERROR";
  if (code >= 150 && code <= 199) return "CRITICAL ERROR";
  if (code >= 200 && code <= 249) return "FATAL ERROR";
  return "UNKNOWN ERROR";
}

ShortText ErrorText(uint8_t code) {
  for (const CodeText& entry : kErrorTexts)
    if (entry.code == code) return entry.text;
  // ErrorCodeText compares against this exact spelling to tell that a code has no text; change
  // both together.
  return "Unkown.";
}

void ReportRunError(uint8_t code) {
  const std::string& file = RunErrorFile();
  // The file name is passed separately as well as in the text, because ReportEvent expects file to
  // be empty or contained in text.
  ReportEvent("run-time error " + IntToText(code) + " (" + ErrorClass(code) + ": " + ErrorText(code) + ")" +
                  (file.empty() ? "" : " on " + file),
              file);
}

void ErrorLine(uint8_t code) { WriteLine("  " + ErrorClass(code) + ": " + ErrorText(code)); }

void ReleaseSessionPort() {
  driverTable.ClosePort(doorSession.port);
  // Once the port is closed its carrier means nothing, so the check must not go on.
  doorSession.checkCarrier = false;
}

void SessionExitProc() {
  DoorSession& s = doorSession;
  BeginEnding();  // the report screen does not wait long for a line that takes nothing
  if (s.dropFileRead) {
    // Minutes used past the end (the call outlasted its time, or the sysop took minutes away)
    // leave none, never a debt the host would carry into the next call.
    if (s.checkTimeLimit) s.dropFile.setTimeLeft(std::max<int16_t>(MinutesLeft(), 0));
    const ShortText name = DropFileName();
    const std::string& kept = CurrentPlatform().keptDropFile;
    if (WriteBackHostFile(name, s.dropFile.bytes)) {
      // Another host's drop file: the record written is the door's copy, which nobody reads.
      if (!kept.empty()) {
        ReportEvent("the time left stays with the host: " + kept + " is never rewritten");
      } else {
        ReportEvent(IntToText(s.dropFile.timeLeft()) + " minutes left written back to " + name +
                        (s.checkTimeLimit ? "" : " (no time limit: as the host gave them)"),
                    name);
      }
    } else {
      ReportEvent("the caller's time was not written back: " + name +
                      " cannot be opened for writing: " + ErrorCodeText(s.lastOpenResult),
                  name);
    }
  }
  // The test on hostConfigRead keeps the default colours StartDoorSession fills in from being
  // written to the host's file.
  if (s.hostConfigRead && !WriteBackHostFile(HostConfigName(), s.hostConfig.bytes))
    ReportEvent(HostConfigName() + " was not written back: " + ErrorCodeText(s.lastOpenResult), HostConfigName());
  // ExitCode() still holds the error's code here, so both reports must come before it is set to
  // kExitNormal; after that the program ends as a normal run. With reportRunTimeErrors off, the
  // error and its exit code are left as they are.
  if (s.reportRunTimeErrors && RunErrorPending()) {
    ReportRunError(ExitCode());
    ShowReportScreen(ExitCode());
    ClearRunError();
    SetExitCode(kExitNormal);
  }
  // A remote session can get here without a port, when OpenSessionPort failed before there was
  // one.
  if (!s.localMode && s.port != nullptr) {
    // Waits only while a caller is there to receive the remaining output, such as the report
    // screen, and endingOutputTicks is the limit handed to the wait.
    if (CarrierDetected(s.port) && !TransmitterEmpty(s.port)) DrainOutput(s.port, endingOutputTicks);
    FlushInput(s.port);
    // This close does not hang up on the caller: OpenSessionPort cleared the option that drops the
    // modem lines.
    ReleaseSessionPort();
    ReleaseModem(sessionModem);
  }
  fileShareMode = 2;
  Screen& screen = platform::screen();
  // The mode is restored before the attribute, so a mode change cannot undo the colour set last.
  if (screen.VideoMode() != s.startVideoMode) screen.SetVideoMode(s.startVideoMode);
  screen.SetTextAttr(s.savedTextAttr);
}

}  // namespace qv
