#include "platform/host/lines/encoding_endpoint.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/host/signals.h"

namespace qv::host {

EncodingEndpoint::EncodingEndpoint(std::unique_ptr<LineEndpoint> inner, LineEncoding encoding, TelnetEndpoint* telnet,
                                   HostClock& clock, HostWait* wait, uint64_t keyHoldMicros)
    : LayeredEndpoint(std::move(inner)),
      telnet_(telnet),
      clock_(clock),
      wait_(wait),
      keyHoldMicros_(keyHoldMicros),
      probe_(encoding == LineEncoding::kAuto),
      encoding_(LineEncoding::kCp437),
      keys_(false, keyHoldMicros) {
  if (!probe_) Choose(encoding);
}

void EncodingEndpoint::Choose(LineEncoding encoding) {
  encoding_ = encoding;
  encoder_ = LineEncoder(encoding);
  keys_ = KeyNormaliser(encoding == LineEncoding::kUtf8, keyHoldMicros_);
}

bool EncodingEndpoint::Open() {
  if (!inner_->Open()) return false;
  if (probe_) {
    probe_ = false;
    Probe();
  }
  return !inner_->HungUp();
}

template <typename Condition>
void EncodingEndpoint::WaitFor(Condition condition, uint64_t start, uint64_t micros) {
  for (;;) {
    // A caller who sends more than the line reads ahead ends the wait: what it holds stays bounded.
    uint8_t bytes[4096];
    while (probed_.size() < Line::kInputAhead) {
      size_t got = inner_->Read(bytes, sizeof bytes);
      if (got == 0) break;
      probed_.append(reinterpret_cast<char*>(bytes), got);
    }
    // The door that is asked to end (SIGINT, SIGTERM) does not wait for the answer.
    const uint64_t passed = MicrosBetween(start, clock_.MicrosSinceMidnight());
    if (condition() || inner_->HungUp() || passed >= micros || probed_.size() >= Line::kInputAhead || EndRequested())
      return;
    if (wait_ != nullptr) {
      inner_->Watch(true, false);
      wait_->Wait(static_cast<int64_t>(micros - passed));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void EncodingEndpoint::Probe() {
  const uint64_t start = clock_.MicrosSinceMidnight();
  bool bbsTerminal = false;
  if (telnet_ != nullptr) {
    // A BBS terminal says so by its name, and is spared the probe.
    WaitFor([&] { return telnet_->terminalTypeAnswered(); }, start, kTerminalTypeMicros);
    telnet_->EndTerminalTypeWait();
    bbsTerminal = IsBbsTerminal(telnet_->terminalType());
  }
  int column = 0;
  if (!bbsTerminal) {
    inner_->Write(reinterpret_cast<const uint8_t*>(kEncodingProbe.data()), kEncodingProbe.size());
    WaitFor([&] { return (column = TakeCursorReport(probed_)) != 0; }, start, kProbeMicros);
    inner_->Write(reinterpret_cast<const uint8_t*>(kEncodingProbeErase.data()), kEncodingProbeErase.size());
    reportAwaited_ = column == 0;
  }
  Choose(column == 2 ? LineEncoding::kUtf8 : LineEncoding::kCp437);
  // What the caller typed meanwhile reaches the door, as the chosen encoding reads it.
  if (probed_.empty()) return;
  uint8_t* room = early_.Reserve(probed_.size() + KeyNormaliser::kMostHeld);
  std::memcpy(room, probed_.data(), probed_.size());
  early_.Commit(Decode(room, probed_.size()));
  probed_.clear();
}

size_t EncodingEndpoint::Decode(uint8_t* data, size_t size) {
  if (encoding_ == LineEncoding::kUtf8) size = decoder_.Decode(data, size);
  return keys_.Normalise(data, size, clock_.MicrosSinceMidnight());
}

size_t EncodingEndpoint::Write(const uint8_t* data, size_t size) {
  FlushEncoded();
  // Bytes encoded before a switch to transparent still go first.
  if (transparent_ && encoded_.empty()) return inner_->Write(data, size);
  // Takes nothing while a high mark's worth of encoded bytes still waits: the line backs up.
  if (encoded_.size() >= Line::kHighMark) return 0;
  if (transparent_) {
    std::memcpy(encoded_.Reserve(size), data, size);
    encoded_.Commit(size);
  } else {
    encoder_.Encode(data, size, encoded_);
  }
  FlushEncoded();
  return size;
}

size_t EncodingEndpoint::Read(uint8_t* data, size_t size) {
  if (!early_.empty()) {
    size_t count = std::min(size, early_.size());
    std::memcpy(data, early_.data(), count);
    early_.Consume(count);
    return count;
  }
  if (transparent_) return inner_->Read(data, size);
  // Room for the key bytes held back from before, which go ahead of what is read now.
  if (size <= KeyNormaliser::kMostHeld) return 0;
  // Reads until the door gets something: bytes that all fell away are not the end of what is
  // at hand. Once nothing more is at hand, key bytes whose hold is over.
  for (;;) {
    size_t got = inner_->Read(data, size - KeyNormaliser::kMostHeld);
    if (got == 0) return keys_.TakeHeld(data, clock_.MicrosSinceMidnight());
    if (reportAwaited_) {
      // An answer to the probe that came too late is taken out all the same (whole, in one read).
      std::string bytes(reinterpret_cast<char*>(data), got);
      if (TakeCursorReport(bytes) != 0) {
        reportAwaited_ = false;
        got = bytes.size();
        std::memcpy(data, bytes.data(), got);
      }
    }
    size_t kept = Decode(data, got);
    if (kept > 0) return kept;
  }
}

void EncodingEndpoint::SetTransparent(bool on) {
  transparent_ = on;
  Choose(encoding_);  // a fresh encoder and key forms
  decoder_ = Utf8Decoder{};
  // An answer to the probe this late is not coming; bytes like one are the protocol's now.
  reportAwaited_ = false;
}

uint64_t EncodingEndpoint::MicrosToHeldInput() {
  if (!early_.empty()) return 0;
  return std::min(keys_.MicrosToHeld(clock_.MicrosSinceMidnight()), inner_->MicrosToHeldInput());
}

void EncodingEndpoint::SetModemOutputs(bool dtr, bool rts) {
  FlushEncoded();
  inner_->SetModemOutputs(dtr, rts);
}

}  // namespace qv::host
