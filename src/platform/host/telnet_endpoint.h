// Telnet on a line (the "+telnet" of a line description), with libtelnet: bytes going out have IAC
// doubled, bytes coming in are undoubled, negotiation is answered and never delivered as data,
// and from a client not in binary mode CR NUL and CR LF read as CR.
#pragma once
#include <cstddef>
// libtelnet.h uses size_t without declaring it.
#include <libtelnet.h>

#include <memory>
#include <string>

#include "platform/machine/line.h"

namespace qv::host {

class TelnetEndpoint : public LineEndpoint {
 public:
  // askTerminalType: the door also asks the client for its terminal type (TERMINAL-TYPE).
  explicit TelnetEndpoint(std::unique_ptr<LineEndpoint> inner, bool askTerminalType = false);
  ~TelnetEndpoint() override;
  TelnetEndpoint(const TelnetEndpoint&) = delete;
  TelnetEndpoint& operator=(const TelnetEndpoint&) = delete;

  // Opens the inner line and offers: the door echoes, suppresses go-ahead, and sends and
  // receives binary.
  bool Open() override;
  size_t Write(const uint8_t* data, size_t size) override;
  size_t Read(uint8_t* data, size_t size) override;
  bool HungUp() const override { return inner_->HungUp(); }
  bool ReadModemInputs(ModemInputs& inputs) override { return inner_->ReadModemInputs(inputs); }
  void SetModemOutputs(bool dtr, bool rts) override;
  void SetBreak(bool on) override { inner_->SetBreak(on); }
  uint32_t NativeRate() override { return inner_->NativeRate(); }
  void Watch(bool input, bool output) override { inner_->Watch(input, output || !encoded_.empty()); }

  // The client's terminal type once it named one; answered once it named one or refused.
  const std::string& terminalType() const { return terminalType_; }
  bool terminalTypeAnswered() const { return terminalTypeAnswered_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Data(const char* bytes, size_t size);
  void FlushEncoded();

  std::unique_ptr<LineEndpoint> inner_;
  telnet_t* telnet_ = nullptr;
  ByteQueue encoded_;  // telnet bytes for the inner line, not taken yet
  ByteQueue decoded_;  // data bytes from the client, not read yet
  bool clientBinary_ = false;
  bool afterCr_ = false;
  bool askTerminalType_;
  bool terminalTypeAnswered_ = false;
  std::string terminalType_;
};

}  // namespace qv::host
