#include "platform/host/line_endpoints.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/host/descriptor_endpoint.h"
#include "platform/host/encoding_endpoint.h"
#include "platform/host/line_encoding.h"
#include "platform/host/pty_endpoint.h"
#include "platform/host/tcp_endpoint.h"
#include "platform/host/telnet_endpoint.h"

namespace qv::host {
namespace {

// HOST:PORT, the host possibly in brackets (an IPv6 address).
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

}  // namespace

std::unique_ptr<LineEndpoint> MakeLineEndpoint(const std::string& description, const std::string& name, Poller* poller,
                                               std::string& error) {
  // The options after the line, in any order: "+telnet" and one encoding.
  std::string base = description;
  bool telnet = false;
  std::string encodingName;
  LineEncoding encoding = LineEncoding::kCp437;
  for (size_t plus = base.rfind('+'); plus != std::string::npos && plus > 0; plus = base.rfind('+')) {
    std::string option = base.substr(plus + 1);
    LineEncoding named;
    if (option == "telnet" && !telnet) {
      telnet = true;
    } else if (ParseLineEncoding(option, named)) {
      if (!encodingName.empty() && named != encoding) {
        error = name + ": \"" + description + "\" names two encodings (+" + option + " and +" + encodingName + ")";
        return nullptr;
      }
      encoding = named;
      encodingName = option;
    } else {
      break;
    }
    base.resize(plus);
  }
  std::unique_ptr<LineEndpoint> endpoint;
  std::string host, port;
  if (base == "stdio") {
    endpoint = std::make_unique<DescriptorEndpoint>(0, 1, false, poller);
  } else if (base == "pty") {
    endpoint = std::make_unique<PtyEndpoint>(name, poller);
  } else if (base.starts_with("fd:")) {
    std::string digits = base.substr(3);
    int fd = -1;
    if (!digits.empty() && digits.size() < 8 && digits.find_first_not_of("0123456789") == std::string::npos)
      fd = std::stoi(digits);
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
      error = name + ": " + description + ": no such open descriptor";
      return nullptr;
    }
    endpoint = std::make_unique<DescriptorEndpoint>(fd, fd, true, poller);
  } else if (base.starts_with("tty:") && base.size() > 4) {
    int fd = open(base.c_str() + 4, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = name + ": " + base.substr(4) + ": " + std::strerror(errno);
      return nullptr;
    }
    endpoint = std::make_unique<DescriptorEndpoint>(fd, fd, true, poller);
  } else if ((base.starts_with("tcp:") || base.starts_with("listen:")) &&
             SplitHostPort(base.substr(base.find(':') + 1), host, port)) {
    endpoint = std::make_unique<TcpEndpoint>(host, port, base.starts_with("listen:"), name, poller);
  } else {
    error = name + ": \"" + description +
            "\" is not a line (tty:DEVICE, fd:N, stdio, tcp:HOST:PORT, listen:HOST:PORT or pty, "
            "optionally followed by +telnet and an encoding, +cp437, +utf8 or +auto)";
    return nullptr;
  }
  TelnetEndpoint* telnetEndpoint = nullptr;
  if (telnet) {
    auto made = std::make_unique<TelnetEndpoint>(std::move(endpoint), encoding == LineEncoding::kAuto);
    telnetEndpoint = made.get();
    endpoint = std::move(made);
  }
  return std::make_unique<EncodingEndpoint>(std::move(endpoint), encoding, telnetEndpoint, poller);
}

}  // namespace qv::host
