#include "platform/host/lines/encoding_endpoint.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace qv::host {
namespace {

int64_t MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EncodingEndpoint::EncodingEndpoint(std::unique_ptr<LineEndpoint> inner, LineEncoding encoding, TelnetEndpoint* telnet,
                                   Poller* poller)
    : LayeredEndpoint(std::move(inner)),
      telnet_(telnet),
      poller_(poller),
      probe_(encoding == LineEncoding::kAuto),
      encoding_(LineEncoding::kCp437),
      keys_(false) {
  if (!probe_) Choose(encoding);
}

void EncodingEndpoint::Choose(LineEncoding encoding) {
  encoding_ = encoding;
  encoder_ = LineEncoder(encoding);
  keys_ = KeyNormaliser(encoding == LineEncoding::kUtf8);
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
void EncodingEndpoint::WaitFor(Condition condition, int64_t untilMicros) {
  for (;;) {
    // A caller who sends more than the line reads ahead ends the wait: what it holds stays bounded.
    uint8_t bytes[4096];
    while (probed_.size() < Line::kInputAhead) {
      size_t got = inner_->Read(bytes, sizeof bytes);
      if (got == 0) break;
      probed_.append(reinterpret_cast<char*>(bytes), got);
    }
    int64_t left = untilMicros - MonotonicMicros();
    if (condition() || inner_->HungUp() || left <= 0 || probed_.size() >= Line::kInputAhead) return;
    if (poller_ != nullptr) {
      inner_->Watch(true, false);
      poller_->Wait(left);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void EncodingEndpoint::Probe() {
  const int64_t start = MonotonicMicros();
  bool bbsTerminal = false;
  if (telnet_ != nullptr) {
    // A BBS terminal says so by its name, and is spared the probe.
    WaitFor([&] { return telnet_->terminalTypeAnswered(); }, start + kTerminalTypeMicros);
    telnet_->EndTerminalTypeWait();
    bbsTerminal = IsBbsTerminal(telnet_->terminalType());
  }
  int column = 0;
  if (!bbsTerminal) {
    inner_->Write(reinterpret_cast<const uint8_t*>(kEncodingProbe.data()), kEncodingProbe.size());
    WaitFor([&] { return (column = TakeCursorReport(probed_)) != 0; }, start + kProbeMicros);
    inner_->Write(reinterpret_cast<const uint8_t*>(kEncodingProbeErase.data()), kEncodingProbeErase.size());
    reportAwaited_ = column == 0;
  }
  Choose(column == 2 ? LineEncoding::kUtf8 : LineEncoding::kCp437);
  // What the caller typed meanwhile reaches the door, as the chosen encoding reads it.
  if (probed_.empty()) return;
  uint8_t* room = early_.Reserve(probed_.size());
  std::memcpy(room, probed_.data(), probed_.size());
  early_.Commit(Decode(room, probed_.size()));
  probed_.clear();
}

size_t EncodingEndpoint::Decode(uint8_t* data, size_t size) {
  if (encoding_ == LineEncoding::kUtf8) size = decoder_.Decode(data, size);
  return keys_.Normalise(data, size);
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
  // Reads until the door gets something: bytes that all fell away are not the end of what is
  // at hand.
  for (;;) {
    size_t got = inner_->Read(data, size);
    if (got == 0) return 0;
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

void EncodingEndpoint::SetModemOutputs(bool dtr, bool rts) {
  FlushEncoded();
  inner_->SetModemOutputs(dtr, rts);
}

}  // namespace qv::host
