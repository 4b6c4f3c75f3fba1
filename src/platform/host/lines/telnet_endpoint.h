// Telnet on a line (the "+telnet" of a line description), with libtelnet: bytes going out have IAC
// doubled, bytes coming in are undoubled, negotiation is answered and never delivered as data,
// and from a client not in binary mode CR NUL and CR LF read as CR.
#pragma once
#include <cstddef>
// libtelnet.h uses size_t without declaring it.
#include <libtelnet.h>

#include <memory>
#include <string>

#include "platform/host/lines/layered_endpoint.h"

namespace qv::host {

class TelnetEndpoint : public LayeredEndpoint {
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
  // Now while data bytes decoded from an earlier read wait.
  uint64_t MicrosToHeldInput() override { return decoded_.empty() ? inner_->MicrosToHeldInput() : 0; }
  void SetModemOutputs(bool dtr, bool rts) override;

  // The client's terminal type once it named one; answered once it named one or refused (WONT,
  // or DONT).
  const std::string& terminalType() const { return terminalType_; }
  bool terminalTypeAnswered() const { return terminalTypeAnswered_; }
  // Nobody waits for the answer any more: a refusal is no longer looked for (a name that comes
  // late is still taken).
  void EndTerminalTypeWait();

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  // The client's refusal of the terminal type (WONT, or a DONT), which the negotiation above
  // takes without an event.
  static void OnRefusal(telnet_t* telnet, telnet_event_t* event, void* self);
  void Data(const char* bytes, size_t size);

  telnet_t* telnet_ = nullptr;
  // While the terminal type is awaited: a second parser of the same bytes that reports every
  // negotiation as it comes and answers none.
  telnet_t* refusals_ = nullptr;
  ByteQueue decoded_;  // data bytes from the client, not read yet
  bool clientBinary_ = false;
  bool afterCr_ = false;
  bool askTerminalType_;
  bool terminalTypeAnswered_ = false;
  std::string terminalType_;
  bool inOverlongSubnegotiation_ = false;  // dropping its bytes up to its end
};

}  // namespace qv::host
