/*
 * Turns the text describing a line into a stack of endpoints, and checks the descriptors that such
 * a text names. MakeLineEndpoint cuts the text at the first '+', parses the options, builds the
 * endpoint for the part before them, then wraps it in telnet when asked and in the encoding
 * endpoint on every line. The checks of descriptors share DescriptorNumber and SameFile, so they
 * agree on what a number is and when two descriptors are one file. Nothing is kept between calls;
 * errors come back as text, and an empty text means good.
 */
#include "platform/host/lines/line_endpoints.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/descriptor_endpoint.h"
#include "platform/host/lines/encoding_endpoint.h"
#include "platform/host/lines/line_encoding.h"
#include "platform/host/lines/pty_endpoint.h"
#include "platform/host/lines/tcp_endpoint.h"
#include "platform/host/lines/telnet_endpoint.h"

namespace qv::host {
namespace {

// HOST:PORT, the host possibly in brackets (an IPv6 address).
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  // The last colon parts the two, so "[::1]:23" gives host "::1" and port "23". An empty host or
  // port is refused.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

// A TCP port: a number (0, any free one, only where listening) or a service name. Empty when
// it is one, else what is wrong with it.
std::string BadPort(const std::string& port, bool listen) {
  if (port.find_first_not_of("0123456789") != std::string::npos)
    return getservbyname(port.c_str(), "tcp") != nullptr ? "" : "port '" + port + "' is neither a number nor a service";
  // More than six digits count as 100000, which the range test refuses, so std::stol cannot
  // overflow. It would throw on an empty port, which SplitHostPort has refused before.
  long number = port.size() > 6 ? 100000 : std::stol(port);
  long lowest = listen ? 0 : 1;
  if (number >= lowest && number <= 65535) return "";
  return "port " + port + " is out of range (" + std::to_string(lowest) + " to 65535)";
}

// The descriptor of "fd:N": N, or -1 when the digits are not a descriptor number.
int DescriptorNumber(const std::string& digits) {
  // Seven digits at most keep std::stoi from overflowing; "", "-1" and "3x" all give -1.
  if (digits.empty() || digits.size() >= 8 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

// The same terminal (a terminal opened twice is two inodes of one device), else the same inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The options of a line description, each after a "+": +telnet and one encoding, in any order.
// Empty when they are good, else what is wrong with them.
std::string ParseLineOptions(const std::string& description, bool& telnet, LineEncoding& encoding) {
  telnet = false;
  encoding = LineEncoding::kCp437;
  std::string encodingName;
  for (size_t plus = description.find('+'); plus != std::string::npos;) {
    size_t next = description.find('+', plus + 1);
    // In "stdio+telnet+utf8" plus is 5 and next is 12, so the option is the six characters from 6,
    // "telnet"; the second round finds no next and takes the rest, "utf8". A '+' with nothing
    // after it gives an empty option, refused as unknown.
    std::string option = description.substr(plus + 1, next == std::string::npos ? std::string::npos : next - plus - 1);
    LineEncoding named;
    if (option == "telnet") {
      if (telnet) return ": +telnet is given twice";
      telnet = true;
    } else if (ParseLineEncoding(option, named)) {
      // The same encoding given again passes, as in +utf8+utf-8; two different ones are refused.
      // This text starts without a colon because it is read straight on from the quoted
      // description.
      if (!encodingName.empty() && named != encoding) {
        std::string what = " names two encodings (+";
        what += encodingName;
        what += " and +";
        what += option;
        what += ')';
        return what;
      }
      encoding = named;
      encodingName = option;
    } else {
      return ": unknown line option '" + option + "' (the options are +telnet and one of +cp437, +utf8, +auto)";
    }
    plus = next;
  }
  return "";
}

}  // namespace

std::string RefusedLineDescriptor(int fd) {
  struct stat file;
  if (fd < 0 || fstat(fd, &file) != 0) return "closed";
  // Being a character device is not enough: /dev/null is one too, and isatty tells it from a
  // terminal.
  const bool terminal = S_ISCHR(file.st_mode) && isatty(fd);
  if (!S_ISSOCK(file.st_mode) && !S_ISFIFO(file.st_mode) && !terminal) {
    if (S_ISREG(file.st_mode)) return "a regular file";
    if (S_ISDIR(file.st_mode)) return "a directory";
    if (S_ISCHR(file.st_mode)) return "a character device that is not a terminal";
    if (S_ISBLK(file.st_mode)) return "a block device";
    return "a file of another kind";
  }
  struct stat input;
  // Descriptors 1 and 2 are normally open in any process, so a good kind does not show that they
  // are the caller's line: they must be the same file as descriptor 0. With descriptor 0 closed
  // they are refused too.
  if ((fd == 1 || fd == 2) && !(fstat(0, &input) == 0 && SameFile(file, input)))
    return fd == 1 ? "the door's standard output, which is not the connection on its standard input"
                   : "the door's standard error, which is not the connection on its standard input";
  return "";
}

std::string HandedOverLineError(const std::string& description, const std::string& name) {
  const std::string base = description.substr(0, description.find('+'));
  if (!base.starts_with("fd:")) return "";
  bool telnet = false;
  LineEncoding encoding = LineEncoding::kCp437;
  // Bad options are reported here as well, so asking this function alone about an fd: line gives
  // the same message as MakeLineEndpoint.
  if (std::string bad = ParseLineOptions(description, telnet, encoding); !bad.empty())
    return name + ": \"" + description + "\"" + bad;
  const std::string digits = base.substr(3);
  const int fd = DescriptorNumber(digits);
  if (fd < 0) return name + ": \"" + description + "\": '" + digits + "' is not a descriptor number";
  const std::string what = RefusedLineDescriptor(fd);
  if (what.empty()) return "";
  return name + ": \"" + description + "\": descriptor " + digits + " is " + what +
         ", not a socket, a terminal or a pipe the host left open";
}

std::unique_ptr<LineEndpoint> MakeLineEndpoint(const std::string& description, const std::string& name, Poller* poller,
                                               HostClock& clock, uint64_t keyHoldMicros, std::string& error) {
  // The line, then its options.
  const std::string base = description.substr(0, description.find('+'));
  bool telnet = false;
  LineEncoding encoding = LineEncoding::kCp437;
  // The options are checked before anything is opened, so a mistyped one leaves no descriptor to
  // close.
  if (std::string bad = ParseLineOptions(description, telnet, encoding); !bad.empty()) {
    error = name + ": \"" + description + "\"" + bad;
    return nullptr;
  }
  std::unique_ptr<LineEndpoint> endpoint;
  std::string host, port;
  if (base == "stdio") {
    endpoint = std::make_unique<DescriptorEndpoint>(0, 1, false, poller);
  } else if (base == "pty") {
    endpoint = std::make_unique<PtyEndpoint>(name, poller);
  } else if (base.starts_with("fd:")) {
    // For a good descriptor this leaves error empty, and DescriptorNumber below cannot answer -1.
    if (error = HandedOverLineError(description, name); !error.empty()) return nullptr;
    const int fd = DescriptorNumber(base.substr(3));
    endpoint = std::make_unique<DescriptorEndpoint>(fd, fd, true, poller);
  } else if (base.starts_with("tty:") && base.size() > 4) {
    // O_NONBLOCK keeps the open from waiting for a modem's carrier, and O_NOCTTY keeps the device
    // from becoming the door's controlling terminal.
    int fd = open(base.c_str() + 4, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = name + ": " + base.substr(4) + ": " + std::strerror(errno);
      return nullptr;
    }
    // Only a device: the session must never be written into a file the path happens to name.
    struct stat st;
    // The open descriptor is examined, not the path, so the check is of the very file that would
    // be written to. No endpoint owns the descriptor yet, so it is closed here on refusal.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
      close(fd);
      error = name + ": " + base.substr(4) + ": not a serial device (a character device)";
      return nullptr;
    }
    endpoint = std::make_unique<DescriptorEndpoint>(fd, fd, true, poller);
  } else if ((base.starts_with("tcp:") || base.starts_with("listen:")) &&
             SplitHostPort(base.substr(base.find(':') + 1), host, port)) {
    // Host and port are both non-empty here; "tcp:host", with no port, goes to the last branch
    // instead.
    const bool listen = base.starts_with("listen:");
    if (std::string bad = BadPort(port, listen); !bad.empty()) {
      error = name + ": \"" + description + "\": " + bad;
      return nullptr;
    }
    endpoint = std::make_unique<TcpEndpoint>(host, port, listen, name, poller);
  } else {
    error = name + ": \"" + description +
            "\" is not a line (tty:DEVICE, fd:N, stdio, tcp:HOST:PORT, listen:HOST:PORT or pty, "
            "optionally followed by +telnet and an encoding, +cp437, +utf8 or +auto)";
    return nullptr;
  }
  TelnetEndpoint* telnetEndpoint = nullptr;
  if (telnet) {
    auto made = std::make_unique<TelnetEndpoint>(std::move(endpoint), encoding == LineEncoding::kAuto);
    // The plain pointer is taken before ownership moves into the stack. The encoding endpoint gets
    // both the stack and this pointer to the telnet endpoint in it, null on a line without telnet.
    telnetEndpoint = made.get();
    endpoint = std::move(made);
  }
  return std::make_unique<EncodingEndpoint>(std::move(endpoint), encoding, telnetEndpoint, clock, poller,
                                            keyHoldMicros);
}

bool IsLineFile(const std::string& description, int fd) {
  struct stat file;
  if (fstat(fd, &file) != 0) return false;
  const auto same = [&file](int lineFd) {
    struct stat line;
    // A malformed "fd:N" arrives as -1 and matches nothing.
    return lineFd >= 0 && fstat(lineFd, &line) == 0 && SameFile(file, line);
  };
  const std::string base = description.substr(0, description.find('+'));
  // Input and output may be different files, such as two pipes, so either one counts.
  if (base == "stdio") return same(0) || same(1);
  if (base.starts_with("fd:")) return same(DescriptorNumber(base.substr(3)));
  struct stat device;
  // stat follows links, so a link to the device matches too, and the device is not opened for the
  // question.
  return base.starts_with("tty:") && stat(base.c_str() + 4, &device) == 0 && SameFile(file, device);
}

}  // namespace qv::host
