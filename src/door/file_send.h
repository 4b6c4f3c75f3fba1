// The sysop console's file send: a file of the host sent to the caller by ZMODEM. The host's
// ZMODEM engine (lrzsz's sz) runs as a helper program; the door carries its bytes to the session's
// port and the caller's bytes back to it through the driver table, with the line transparent
// meanwhile and the carrier and time-limit watchdogs running as in a key wait.
#pragma once
#include <cstdint>
#include <string>

namespace qv {

enum class FileSendEnd : uint8_t {
  kNotStarted,  // no caller, no file, or the engine could not start
  kDone,
  kCancelled,  // the sysop pressed Esc
  kFailed,     // the engine ended without the file sent (the notice says why)
};

// Sends the file at path (a host path as the sysop typed it) to the caller, showing its progress
// in the console's notice; Esc from the sysop cancels. The end is a notice and an event. Ends
// the program as a key wait would when the carrier goes or the caller's time runs out.
FileSendEnd SendFileToCaller(const std::string& path);

}  // namespace qv
