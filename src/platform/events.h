// What the door tells its host about the session: that it started, each message that ends or
// explains it, and what it could not do. The host logs the events and shows them to the sysop.
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

enum class EventKind : uint8_t {
  kStart,       // the session started (comPort: the port of a remote session)
  kPortFailed,  // the session's port could not be opened (comPort: the port it tried)
  kNote,        // any other event that ends or explains the session
};

// Texts are code page 437 bytes, as the door keeps them.
struct DoorEvent {
  EventKind kind = EventKind::kNote;
  uint16_t node = 0;        // the node: a foreign drop file's, else the -N digit
  std::string_view caller;  // the caller's name; empty before the drop file is read
  std::string_view text;    // what happened, complete in the door's own terms
  std::string_view file;    // a DOS file name that text contains, or empty
  uint8_t comPort = 0;      // 1 to 8: the COM port the event is about; 0: none
};

class Events {
 public:
  virtual ~Events() = default;
  virtual void Report(const DoorEvent& event) = 0;
};

}  // namespace qv
