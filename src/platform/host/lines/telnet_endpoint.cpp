#include "platform/host/lines/telnet_endpoint.h"

#include <algorithm>
#include <cstring>

namespace qv::host {
namespace {
// What the door agrees to: it will echo, suppress go-ahead and send binary; the client may
// suppress go-ahead and send binary, and must not echo.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
// The same, and the client may name its terminal type.
const telnet_telopt_t kOptionsWithTerminalType[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

const telnet_telopt_t kNoOptions[] = {{-1, 0, 0}};
}  // namespace

TelnetEndpoint::TelnetEndpoint(std::unique_ptr<LineEndpoint> inner, bool askTerminalType)
    : LayeredEndpoint(std::move(inner)),
      telnet_(telnet_init(askTerminalType ? kOptionsWithTerminalType : kOptions, &TelnetEndpoint::OnEvent, 0, this)),
      askTerminalType_(askTerminalType) {
  // A client that will not name its terminal type answers the door's DO with WONT, which the
  // negotiation takes without an event; in proxy mode libtelnet reports it.
  if (askTerminalType) refusals_ = telnet_init(kNoOptions, &TelnetEndpoint::OnRefusal, TELNET_FLAG_PROXY, this);
}

TelnetEndpoint::~TelnetEndpoint() {
  if (telnet_) telnet_free(telnet_);
  if (refusals_) telnet_free(refusals_);
}

void TelnetEndpoint::OnRefusal(telnet_t*, telnet_event_t* event, void* data) {
  auto* self = static_cast<TelnetEndpoint*>(data);
  const bool refused = event->type == TELNET_EV_WONT || event->type == TELNET_EV_DONT;
  if (refused && event->neg.telopt == TELNET_TELOPT_TTYPE) self->terminalTypeAnswered_ = true;
}

bool TelnetEndpoint::Open() {
  if (!inner_->Open() || telnet_ == nullptr) return false;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  if (askTerminalType_) telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  FlushEncoded();
  return true;
}

void TelnetEndpoint::OnEvent(telnet_t* telnet, telnet_event_t* event, void* data) {
  auto* self = static_cast<TelnetEndpoint*>(data);
  // An over-long subnegotiation: libtelnet gives up its buffer with a warning and reads the rest
  // as data. Nothing before its IAC SE is input, so the rest is dropped up to the next telnet
  // command. This version of libtelnet leaves the warning's code unset: its text tells.
  if (event->type == TELNET_EV_WARNING || event->type == TELNET_EV_ERROR) {
    if (event->error.msg != nullptr && std::strstr(event->error.msg, "buffer size limit") != nullptr)
      self->inOverlongSubnegotiation_ = true;
    return;
  }
  if (event->type != TELNET_EV_DATA && event->type != TELNET_EV_SEND) self->inOverlongSubnegotiation_ = false;
  switch (event->type) {
    case TELNET_EV_DATA:
      if (!self->inOverlongSubnegotiation_) self->Data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (event->data.size == 0) break;
      std::memcpy(self->encoded_.Reserve(event->data.size), event->data.buffer, event->data.size);
      self->encoded_.Commit(event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self->clientBinary_ = true;
      if (event->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self->clientBinary_ = false;
      if (event->neg.telopt == TELNET_TELOPT_TTYPE) self->terminalTypeAnswered_ = true;
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_IS && event->ttype.name != nullptr) {
        self->terminalType_ = event->ttype.name;
        self->terminalTypeAnswered_ = true;
      }
      break;
    default:  // other commands, subnegotiations and protocol errors carry no data
      break;
  }
}

void TelnetEndpoint::EndTerminalTypeWait() {
  if (refusals_ != nullptr) telnet_free(refusals_);
  refusals_ = nullptr;
}

void TelnetEndpoint::Data(const char* bytes, size_t size) {
  uint8_t* out = decoded_.Reserve(size);
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    // A network line end from a client in text mode is one CR for the door.
    if (afterCr_ && !clientBinary_ && (byte == '\n' || byte == '\0')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = byte == '\r';
    out[kept++] = byte;
  }
  decoded_.Commit(kept);
}

size_t TelnetEndpoint::Write(const uint8_t* data, size_t size) {
  FlushEncoded();
  // Takes nothing while a high mark's worth of encoded bytes still waits: the line backs up.
  if (encoded_.size() >= Line::kHighMark || telnet_ == nullptr) return 0;
  telnet_send(telnet_, reinterpret_cast<const char*>(data), size);
  FlushEncoded();
  return size;
}

size_t TelnetEndpoint::Read(uint8_t* data, size_t size) {
  // Reads until there is data: a chunk that held only negotiation does not mean that nothing else
  // is waiting. The raw bytes go where the data will: they are decoded into decoded_ before any
  // data is copied there (no buffer of its own on the stack, whose pages would stay resident).
  while (decoded_.empty() && telnet_ != nullptr) {
    size_t got = inner_->Read(data, size);
    if (got == 0) break;
    if (refusals_ != nullptr) telnet_recv(refusals_, reinterpret_cast<const char*>(data), got);
    telnet_recv(telnet_, reinterpret_cast<const char*>(data), got);
  }
  if (terminalTypeAnswered_) EndTerminalTypeWait();
  FlushEncoded();  // replies to the negotiation
  size_t count = std::min(size, decoded_.size());
  if (count == 0) return 0;  // negotiation alone: no data, and no bytes to copy from
  std::memcpy(data, decoded_.data(), count);
  decoded_.Consume(count);
  return count;
}

void TelnetEndpoint::SetModemOutputs(bool dtr, bool rts) {
  FlushEncoded();
  inner_->SetModemOutputs(dtr, rts);
}

}  // namespace qv::host
