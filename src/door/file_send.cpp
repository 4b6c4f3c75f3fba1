#include "door/file_send.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/driver_table.h"
#include "comm/port_layer.h"
#include "door/keys.h"
#include "door/session.h"
#include "door/session_events.h"
#include "door/sysop_console.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "support/format.h"
#include "support/idle.h"
#include "support/tick_timers.h"

namespace qv {
namespace {

constexpr const char* kEngine = "sz";
constexpr size_t kChunk = 4096;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kBackspace = 0x08;
// Five CANs in a row end a ZMODEM receiver; the abort sequence sends ten, then ten backspaces
// that erase what a terminal without ZMODEM shows of them.
constexpr int kCansThatCancel = 5;
constexpr int kAbortLength = 10;
constexpr int32_t kProgressTicks = 5;     // a progress notice about four times a second at the most
constexpr int32_t kDrainTicks = 182;      // ten seconds for the line to take what the door sent
constexpr int32_t kQuietTicks = 9;        // half a second without a byte from the caller ...
constexpr int32_t kMostSettleTicks = 55;  // ... within three seconds ends the transfer's tail
// The least of a path or file name a notice keeps however long the rest of it is.
constexpr size_t kShortestPath = 12;

// The engine's words: ZMODEM, binary (no line-end conversion), quiet (no progress on its
// standard error), and the file after "--", so that no name is taken for an option.
std::vector<std::string> EngineArguments(const std::string& path) {
  return {"--zmodem", "--binary", "--quiet", "--", path};
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// prefix, name and suffix as a notice: the name loses its start as far as a status row of the PC
// screen's width needs to show the rest.
std::string FitNotice(const std::string& prefix, const std::string& name, const std::string& suffix) {
  const size_t used = prefix.size() + suffix.size();
  const size_t room = SysopView::kNoticeColumns > used ? SysopView::kNoticeColumns - used : 0;
  return prefix + FitText(name, std::max(room, kShortestPath), true) + suffix;
}

// "file send: PATH WHAT", whole in the log and fitted on the status row.
FileSendEnd Finish(FileSendEnd end, const std::string& path, const std::string& what) {
  const std::string prefix = "file send: ";
  SysopNotice(FitNotice(prefix, path, what));
  ReportEvent(prefix + path + what);
  return end;
}

// The sysop's Esc; other keys go to the console (which may end the call), or nowhere. A
// Ctrl-Break ends the door.
bool SysopCancels() {
  bool cancel = false;
  while (LocalKeyWaiting()) {
    KeyCode key = ReadLocalKey();
    if (key == kKeyEsc)
      cancel = true;
    else
      SysopConsoleTakesKey(key);
  }
  return cancel;
}

void SendAbort(PortRecord* port) {
  for (int i = 0; i < 2 * kAbortLength; ++i)
    if (driverTable.TransmitReady(port)) driverTable.PutByte(port, i < kAbortLength ? kCan : kBackspace);
}

// Waits until the port and its line have sent everything the door gave them, then switches the
// line; false when the line takes nothing for ticks.
bool DrainAndSwitch(Programs& programs, uint8_t comPort, bool transparent, int32_t ticks = kDrainTicks) {
  PortRecord* port = doorSession.port;
  TickTimer limit;
  StartTimer(limit, ticks);
  for (;;) {
    CheckCarrier();
    uint16_t inFree, outFree, inUsed, outUsed;
    driverTable.BufferStatus(port, inFree, outFree, inUsed, outUsed);
    if (outUsed == 0 && TransmitterEmpty(port) && programs.SetLineTransparent(comPort, transparent)) return true;
    if (TimerExpired(limit)) return false;
    GiveUpTimeSlice();
  }
}

// What the caller's receiver still sends once the transfer is over (its last acknowledgements,
// its own abort) is no key for the door: dropped until the caller has been quiet for a moment.
void DropTheTail() {
  PortRecord* port = doorSession.port;
  TickTimer most, quiet;
  StartTimer(most, kMostSettleTicks);
  StartTimer(quiet, kQuietTicks);
  while (!TimerExpired(quiet) && !TimerExpired(most)) {
    CheckCarrier();
    if (driverTable.ByteReady(port)) {
      FlushInput(port);
      StartTimer(quiet, kQuietTicks);
    }
    GiveUpTimeSlice();
  }
  FlushInput(port);
}

std::string Thousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Bytes a second over the ticks since start, at least one tick.
uint64_t Rate(uint64_t bytes, const TickTimer& start) {
  uint64_t ticks = static_cast<uint64_t>(std::max(ElapsedTicks(start), 1));
  return bytes * kTicksPerSecondNumerator / (ticks * kTicksPerSecondDenominator);
}

struct Transfer {
  Program& engine;
  PortRecord* port;
  uint64_t size;  // of the file
  std::array<uint8_t, kChunk> toCaller{};
  size_t toCallerAt = 0, toCallerEnd = 0;  // what of it waits for the port
  std::array<uint8_t, kChunk> toEngine{};
  size_t toEngineCount = 0;
  uint64_t sent = 0;      // bytes to the caller
  uint64_t received = 0;  // bytes from the caller
  int cansInARow = 0;
  bool receiverCancelled = false;
};

// The engine's output to the port while the port takes it; true when a byte moved.
bool PumpToCaller(Transfer& t) {
  bool moved = false;
  while (driverTable.TransmitReady(t.port)) {
    if (t.toCallerAt == t.toCallerEnd) {
      t.toCallerAt = 0;
      t.toCallerEnd = t.engine.Read(t.toCaller.data(), t.toCaller.size());
      if (t.toCallerEnd == 0) break;
    }
    driverTable.PutByte(t.port, t.toCaller[t.toCallerAt++]);
    ++t.sent;
    moved = true;
  }
  return moved;
}

// The caller's bytes to the engine while it takes them; true when a byte moved.
bool PumpToEngine(Transfer& t) {
  bool moved = false;
  for (;;) {
    while (t.toEngineCount < kChunk && driverTable.ByteReady(t.port)) {
      uint8_t byte;
      driverTable.GetByte(t.port, byte);
      if (portStatus == kPortNoByte) break;
      t.toEngine[t.toEngineCount++] = byte;
      ++t.received;
      t.cansInARow = byte == kCan ? t.cansInARow + 1 : 0;
      if (t.cansInARow >= kCansThatCancel) t.receiverCancelled = true;
      moved = true;
    }
    if (t.toEngineCount == 0) return moved;
    size_t taken = t.engine.Write(t.toEngine.data(), t.toEngineCount);
    std::memmove(t.toEngine.data(), t.toEngine.data() + taken, t.toEngineCount - taken);
    t.toEngineCount -= taken;
    if (taken == 0 || !driverTable.ByteReady(t.port)) return moved || taken > 0;
  }
}

// "sending NAME 22% 22,094,823 bytes 1,841,235 cps 0:40 left, Esc cancels": the name loses its
// start as far as a row of the PC screen's width needs to show the figures.
std::string Progress(const Transfer& t, const std::string& name, const TickTimer& start) {
  uint64_t done = std::min(t.sent, t.size);
  uint64_t rate = Rate(t.sent, start);
  std::string figures = " " + std::to_string(t.size == 0 ? 100 : done * 100 / t.size) + "% " + Thousands(done) +
                        " bytes " + Thousands(rate) + " cps";
  if (rate > 0) {
    uint64_t left = (t.size - done) / rate;
    figures += " " + std::to_string(left / 60) + ":" + TwoDigitText(static_cast<uint16_t>(left % 60)) + " left";
  }
  figures += ", Esc cancels";
  return FitNotice("sending ", name, figures);
}

std::string WhyItFailed(const Transfer& t, int status) {
  if (t.receiverCancelled) return "the caller's receiver cancelled";
  if (t.received == 0) return "no ZMODEM receiver answered";
  if (status == 127) return std::string(kEngine) + " could not run";
  if (status > 128) return std::string(kEngine) + " ended by signal " + std::to_string(status - 128);
  return std::string(kEngine) + " ended with status " + std::to_string(status);
}

// While the line is transparent: an end of the program meanwhile (the carrier, the time limit)
// still tells the caller's receiver to stop and gives the line its encoding back where it can.
struct TransparentLine {
  Programs& programs;
  uint8_t comPort;
  bool over = false;
  ~TransparentLine() {
    if (over) return;
    SendAbort(doorSession.port);
    programs.SetLineTransparent(comPort, false);
  }
};

}  // namespace

FileSendEnd SendFileToCaller(const std::string& path) {
  if (doorSession.localMode || doorSession.port == nullptr)
    return Finish(FileSendEnd::kNotStarted, "", "no caller in a local session");
  Programs* programs = CurrentPlatform().programs;
  if (programs == nullptr) return Finish(FileSendEnd::kNotStarted, "", "this door runs no programs");
  uint64_t size = 0;
  std::string problem;
  if (!programs->ReadableFile(path, size, problem)) return Finish(FileSendEnd::kNotStarted, path, ": " + problem);

  PortRecord* port = doorSession.port;
  const uint8_t comPort = static_cast<uint8_t>(port->comIndex + 1);
  if (!DrainAndSwitch(*programs, comPort, true))
    return Finish(FileSendEnd::kNotStarted, "", "the caller's line takes nothing");
  TransparentLine line{*programs, comPort};
  FlushInput(port);  // keys typed before are not for the receiver
  std::string error;
  std::unique_ptr<Program> engine = programs->Start(kEngine, EngineArguments(path), error);
  if (engine == nullptr) {
    line.over = true;
    programs->SetLineTransparent(comPort, false);
    return Finish(FileSendEnd::kNotStarted, "", "cannot start " + error);
  }

  const std::string name = BaseName(path);
  Transfer t{*engine, port, size};
  TickTimer start, progress;
  StartTimer(start, 0);
  StartTimer(progress, kProgressTicks);
  SysopNotice("sending " + name + ", Esc cancels");
  FileSendEnd end;
  int status = 0;
  bool timeUp = false;
  for (;;) {
    CheckCarrier();
    if (SysopCancels()) {
      end = FileSendEnd::kCancelled;
      break;
    }
    const uint64_t sentBefore = t.sent;
    bool moved = PumpToCaller(t);
    moved = PumpToEngine(t) || moved;
    if (t.toCallerAt == t.toCallerEnd && engine->Ended(status)) {
      end = status == 0 ? FileSendEnd::kDone : FileSendEnd::kFailed;
      break;
    }
    if (moved && TimerExpired(progress)) {
      SysopNotice(Progress(t, name, start));
      StartTimer(progress, kProgressTicks);
    }
    // A transfer is no idle caller while the line takes what the engine gives it: the idle time
    // starts afresh whenever a byte went to the caller or the port has room. A caller who reads
    // nothing for the inactivity time is idle all the same. A warning would land inside the
    // protocol's stream, so none is given meanwhile; a time that runs out, or an idle caller,
    // ends the send first, then the call as the key wait ends it.
    if (t.sent != sentBefore || driverTable.TransmitReady(port)) StartInactivityWait();
    if (TimeIsUp() || IdleTimeUp(watchdogs.inactivityTimer)) {
      end = FileSendEnd::kFailed;
      timeUp = true;
      break;
    }
    GiveUpTimeSliceFor(moved ? 1 : TicksToNextCheck());
  }
  engine.reset();  // ends the engine if it still runs
  if (end == FileSendEnd::kCancelled || timeUp) {
    // What still waits for the caller is dropped: the receiver throws a cut frame away.
    driverTable.FlushBuffers(port, false, true);
    SendAbort(port);
  }
  line.over = true;
  // A call that ends next gives its line a moment, and what the caller sends after is no key.
  DrainAndSwitch(*programs, comPort, false, timeUp ? endingOutputTicks : kDrainTicks);
  if (!timeUp) DropTheTail();
  if (timeUp) {
    const bool idle = IdleTimeUp(watchdogs.inactivityTimer);
    Finish(end, path,
           std::string(" stopped: ") +
               (idle ? "the caller has read nothing for " + std::to_string(inactivityLimit) + " seconds"
                     : std::string("the caller's time is up")));
    EndIfTimeIsUp();
    EndIfIdle(watchdogs.inactivityTimer);
  }

  switch (end) {
    case FileSendEnd::kDone:
      return Finish(end, path,
                    " sent, " + Thousands(size) + " bytes in " + std::to_string(TicksToSeconds(ElapsedTicks(start))) +
                        " s, " + Thousands(Rate(t.sent, start)) + " cps");
    case FileSendEnd::kCancelled: return Finish(end, path, " cancelled by the sysop");
    default: return Finish(end, path, " failed: " + WhyItFailed(t, status));
  }
}

}  // namespace qv
