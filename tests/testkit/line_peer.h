// The far end of a line in tests: a socket pair whose one end becomes a line endpoint of the
// software PC and whose other end the test plays the caller on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/poller.h"
#include "platform/machine/line.h"

namespace qv::testkit {

class LinePeer {
 public:
  // Takes over a connected descriptor (blocking) as the caller's end.
  explicit LinePeer(int fd);
  ~LinePeer();
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;

  int fd() const { return fd_; }
  void Send(const std::string& bytes);
  // The bytes at hand now, without waiting.
  std::string ReadAvailable();
  // Waits (in poll(), at most timeoutMs) until count bytes have come; fewer when the line
  // closed or the time ran out.
  std::string ReadExactly(size_t count, int timeoutMs = 5000);
  // Waits for end of file (the door hung up); false when it did not come in time.
  bool WaitForEnd(int timeoutMs = 5000);
  void Close();

 private:
  int fd_;
};

struct SocketPairLine {
  std::unique_ptr<LineEndpoint> endpoint;
  std::unique_ptr<LinePeer> peer;
};
// A socket pair: the endpoint for the machine (registered with poller when given) and the
// caller's end.
SocketPairLine MakeSocketPairLine(host::Poller* poller = nullptr);

}  // namespace qv::testkit
