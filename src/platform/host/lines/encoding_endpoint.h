// The caller's terminal on a line: the line encoding ("+cp437", "+utf8", "+auto" of a line
// description) and today's key forms, between the software PC's device and the line (telnet,
// when there is telnet, sits below: bytes are encoded before telnet doubles IAC and decoded
// after it undoubles them). On an "auto" line the caller's terminal is asked at connect, before
// any byte of the door reaches it, whether it is UTF-8. Times are the software PC's clock.
#pragma once
#include <memory>
#include <string>

#include "platform/host/lines/layered_endpoint.h"
#include "platform/host/lines/line_encoding.h"
#include "platform/host/lines/telnet_endpoint.h"
#include "platform/machine/host_services.h"

namespace qv::host {

class EncodingEndpoint : public LayeredEndpoint {
 public:
  // How long the caller's terminal has to answer the probe at connect, at the most.
  static constexpr int64_t kProbeMicros = 500000;
  // Within it, how long a telnet client has to name its terminal type first.
  static constexpr int64_t kTerminalTypeMicros = 200000;

  // telnet is the telnet of inner when it has one (its terminal type may settle "auto"); wait is
  // where the probe waits (null: it sleeps in short steps); keyHoldMicros is how long a key's
  // rest may take to arrive (the Esc guard's least wait).
  EncodingEndpoint(std::unique_ptr<LineEndpoint> inner, LineEncoding encoding, TelnetEndpoint* telnet, HostClock& clock,
                   HostWait* wait, uint64_t keyHoldMicros);

  // Opens the inner line; on an "auto" line then probes the caller's terminal.
  bool Open() override;
  size_t Write(const uint8_t* data, size_t size) override;
  size_t Read(uint8_t* data, size_t size) override;
  // Now while what the caller typed during the probe waits; else when the key bytes held back
  // are due.
  uint64_t MicrosToHeldInput() override;
  void SetModemOutputs(bool dtr, bool rts) override;
  // On, the door's bytes and the caller's pass as they are; off, the encoding and the key forms
  // start afresh (a sequence cut by the switch is not completed by bytes of the other side of it).
  void SetTransparent(bool on) override;

  // cp437 or utf8; on an "auto" line what the probe chose (cp437 until it ran).
  LineEncoding encoding() const { return encoding_; }

 private:
  void Probe();
  // Reads what the inner line has into probed_, waiting for it until condition holds, micros
  // have passed since start, probed_ holds as much as a line reads ahead or the door is asked to
  // end.
  template <typename Condition>
  void WaitFor(Condition condition, uint64_t start, uint64_t micros);
  void Choose(LineEncoding encoding);
  // The caller's bytes in place as the door gets them.
  size_t Decode(uint8_t* data, size_t size);

  TelnetEndpoint* telnet_;
  HostClock& clock_;
  HostWait* wait_;
  uint64_t keyHoldMicros_;
  bool probe_;
  LineEncoding encoding_;
  LineEncoder encoder_{LineEncoding::kCp437};
  Utf8Decoder decoder_;
  KeyNormaliser keys_;
  std::string probed_;          // what the caller sent while the probe waited
  ByteQueue early_;             // ... as the door gets it, before anything read later
  bool reportAwaited_ = false;  // a late answer to the probe is still to be taken out
  bool transparent_ = false;
};

}  // namespace qv::host
