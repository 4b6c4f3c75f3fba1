// A line endpoint that is a layer over another (telnet, the encoding): it passes the modem lines,
// the break, the rate, the hang-up, the held input and the transparency through, and keeps the bytes it made
// for the inner line that the inner line has not taken yet, so that the wait also watches for
// room for them.
#pragma once
#include <memory>

#include "platform/machine/line.h"

namespace qv::host {

class LayeredEndpoint : public LineEndpoint {
 public:
  explicit LayeredEndpoint(std::unique_ptr<LineEndpoint> inner) : inner_(std::move(inner)) {}

  bool HungUp() const override { return inner_->HungUp(); }
  bool ReadModemInputs(ModemInputs& inputs) override { return inner_->ReadModemInputs(inputs); }
  void SetBreak(bool on) override { inner_->SetBreak(on); }
  uint32_t NativeRate() override { return inner_->NativeRate(); }
  void Watch(bool input, bool output) override { inner_->Watch(input, output || !encoded_.empty()); }
  uint64_t MicrosToHeldInput() override { return inner_->MicrosToHeldInput(); }
  void SetTransparent(bool on) override { inner_->SetTransparent(on); }

 protected:
  // Hands the inner line what waits, as far as it takes it now.
  void FlushEncoded() {
    while (!encoded_.empty()) {
      size_t taken = inner_->Write(encoded_.data(), encoded_.size());
      if (taken == 0) break;
      encoded_.Consume(taken);
    }
  }

  std::unique_ptr<LineEndpoint> inner_;
  ByteQueue encoded_;  // bytes for the inner line, not taken yet
};

}  // namespace qv::host
