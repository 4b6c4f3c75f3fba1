#include "platform/machine/line.h"

#include <algorithm>
#include <cstring>

#include "platform/serial_hardware.h"

namespace qv {

void ByteQueue::Consume(size_t count) {
  start_ += count < size() ? count : size();
  if (start_ == end_) start_ = end_ = 0;
}

uint8_t* ByteQueue::Reserve(size_t count) {
  if (bytes_.size() - end_ < count) {
    // Move the waiting bytes to the front before growing the storage.
    if (start_ > 0) {
      std::memmove(bytes_.data(), bytes_.data() + start_, size());
      end_ -= start_;
      start_ = 0;
    }
    if (bytes_.size() - end_ < count) bytes_.resize(end_ + count);
  }
  return bytes_.data() + end_;
}

Line::Line(std::unique_ptr<LineEndpoint> endpoint, HostClock* paceClock)
    : endpoint_(std::move(endpoint)), paceClock_(paceClock) {}

void Line::Connect() {
  if (connectTried_) return;
  connectTried_ = true;
  connected_ = endpoint_->Open();
  if (connected_) {
    hasModemLines_ = endpoint_->ReadModemInputs(deviceInputs_);
    endpoint_->SetModemOutputs(dtr_, rts_);
    SetFraming(HostDivisor(), uart::kLcrWls8);
  }
  UpdateCallState();
}

void Line::Flush() {
  if (!connected_ || outgoing_.empty()) return;
  if (up_) outgoing_.Consume(endpoint_->Write(outgoing_.data(), outgoing_.size()));
  UpdateCallState();
  // Nobody is there to take them: a real line loses them the same way.
  if (!up_) outgoing_.Clear();
}

uint8_t Line::TakeByte() {
  uint8_t byte = incoming_.front();
  incoming_.Consume(1);
  return byte;
}

void Line::SetOutputs(bool dtr, bool rts) {
  if (dtr == dtr_ && rts == rts_) return;
  bool hangUp = dtr_ && !dtr && !hasModemLines_;
  dtr_ = dtr;
  rts_ = rts;
  if (!connected_) return;
  if (hangUp) Flush();  // what was sent before the hang-up still goes
  endpoint_->SetModemOutputs(dtr, rts);
  if (hangUp) {
    shutDown_ = true;
    outgoing_.Clear();
    incoming_.Clear();
  }
  UpdateCallState();
}

void Line::SetBreak(bool on) {
  if (connected_) endpoint_->SetBreak(on);
}

bool Line::SetTransparent(bool on) {
  if (!connected_) return true;
  Flush();
  if (!outgoing_.empty()) return false;
  endpoint_->SetTransparent(on);
  return true;
}

void Line::BeforeIdle() {
  if (!connected_) return;
  // A line at its high mark holds its device back (CTS is low): the wait ends as soon as the
  // endpoint takes output again, which is at once when this write made room.
  const bool full = !CanSend();
  Flush();
  endpoint_->Watch(up_ && incoming_.size() < kInputAhead, up_ && (full || !outgoing_.empty()));
}

bool Line::PacedRoom() {
  if (pace_.Room(paceClock_->MicrosSinceMidnight())) return true;
  paceHeldBack_ = true;
  return false;
}

uint64_t Line::MicrosToDue() {
  uint64_t due = kNothingDue;
  if (paceHeldBack_) {
    // Once the wire is idle a slack's worth may go: the sender is told once, and asks again.
    due = pace_.Behind(paceClock_->MicrosSinceMidnight());
    if (due == 0) paceHeldBack_ = false;
  }
  if (!up_ || incoming_.size() + kReadPiece > kInputAhead) return due;
  return std::min(due, endpoint_->MicrosToHeldInput());
}

void Line::AfterIdle() {
  if (!connected_) return;
  Flush();
  Read();
  if (hasModemLines_) endpoint_->ReadModemInputs(deviceInputs_);
  UpdateCallState();
}

void Line::Read() {
  // Reads until the endpoint has nothing more at hand (or hung up), so that a hang-up right
  // behind the last bytes is seen in the same idle call.
  // A read that fills its piece is a burst: the next one takes twice as much, and the next idle
  // call starts there, so a flood costs few system calls; a read that comes back under half its
  // piece halves it, so a line at rest keeps its buffer small.
  while (!shutDown_ && incoming_.size() < kInputAhead) {
    size_t room = std::min(kInputAhead - incoming_.size(), readPiece_);
    size_t got = endpoint_->Read(incoming_.Reserve(room), room);
    incoming_.Commit(got);
    if (got == room) {
      readPiece_ = std::min(readPiece_ * 2, kInputAhead);
    } else if (got > 0 && got < readPiece_ / 2) {
      readPiece_ = std::max(readPiece_ / 2, kReadPiece);
    }
    if (got == 0) break;
  }
}

}  // namespace qv
