// A line over descriptors: one for both ways (socket, tty, pty master) or a read and a write
// one (stdio, pipes). The descriptors are non-blocking while the line has them and are put back
// as they were found at the end.
#pragma once
#include <termios.h>

#include "platform/host/lines/hang_up_signal.h"
#include "platform/host/poller.h"
#include "platform/machine/line.h"

namespace qv::host {

class DescriptorEndpoint : public LineEndpoint {
 public:
  // The descriptors are closed at the end when owned. The poller may be null (tests that do
  // not wait in poll()).
  DescriptorEndpoint(int readFd, int writeFd, bool owned, Poller* poller);
  ~DescriptorEndpoint() override;

  // Opens once; later calls return whether the call is still up.
  bool Open() override;
  size_t Write(const uint8_t* data, size_t size) override;
  size_t Read(uint8_t* data, size_t size) override;
  bool HungUp() const override { return hungUp_ || HangUpSignalled(); }
  bool ReadModemInputs(ModemInputs& inputs) override;
  void SetModemOutputs(bool dtr, bool rts) override;
  void SetBreak(bool on) override;
  uint32_t NativeRate() override;
  void Watch(bool input, bool output) override;

 protected:
  // Makes the connection and sets readFd_/writeFd_; the plain endpoint has them already.
  virtual bool Connect() { return true; }
  // A byte arrived (the pty lets go of its own hold on the slave then).
  virtual void Arrived() {}
  void HangUp();
  Poller* poller() const { return poller_; }

  int readFd_;
  int writeFd_;
  bool owned_;

 private:
  void Forget();
  // The descriptors' flags and terminal settings back as they were found.
  void PutBack();
  // Ends the call on a stream: the peer reads end of file, and so do we.
  void Shutdown();

  Poller* poller_;
  int readId_ = 0;
  int writeId_ = 0;
  bool socket_ = false;
  bool opened_ = false;
  bool modemLines_ = false;
  bool dtr_ = true;
  bool hungUp_ = false;
  bool rawSet_ = false;
  int readFlags_ = -1;
  int writeFlags_ = -1;
  int savedNoDelay_ = -1;  // TCP_NODELAY as the socket had it, when the door turned it on
  termios savedTermios_{};
};

}  // namespace qv::host
