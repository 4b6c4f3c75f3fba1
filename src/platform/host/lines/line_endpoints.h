// The Linux ends of the software PC's lines: a serial device (tty:), a descriptor the host hands
// over (fd:N), stdio, a TCP connection (tcp:, listen:), a pseudo-terminal (pty), and telnet on
// any of them (+telnet). Every descriptor is non-blocking; nothing here blocks except waiting for
// the connection on first use.
#pragma once
#include <memory>
#include <string>

#include "platform/host/poller.h"
#include "platform/machine/line.h"

namespace qv::host {

// Makes the endpoint that a line description names: "tty:/dev/ttyS0", "fd:3", "stdio", "tcp:HOST:PORT",
// "listen:HOST:PORT", "pty", each optionally followed, in any order, by "+telnet" and a line
// encoding ("+cp437", the default, "+utf8" or "+auto"). Null with a message for the sysop in error
// when the description is not one of these. name ("COM1") labels what is printed. The line waits
// in poller and times the caller's keys by clock: the rest of a key or a line end may come
// keyHoldMicros after its start.
std::unique_ptr<LineEndpoint> MakeLineEndpoint(const std::string& description, const std::string& name, Poller* poller,
                                               HostClock& clock, uint64_t keyHoldMicros, std::string& error);

// Empty when descriptor fd can be a caller's line that the host hands over: a socket, a terminal
// or a pipe, and for 1 and 2 (the door's own standard output and error) only the connection on
// standard input as well, as on a pseudo-terminal that is all three. Else what it is instead, for
// the sysop's message: "closed", "a regular file", "a directory", ...
std::string RefusedLineDescriptor(int fd);

// For an "fd:N" description, the message for the sysop when N is no descriptor the door takes
// (RefusedLineDescriptor); empty for a good one and for every other kind of line. name ("COM1")
// labels it.
std::string HandedOverLineError(const std::string& description, const std::string& name);

// Whether fd is the file the line of a description is on ("stdio": standard input or output,
// "fd:N", "tty:DEVICE"): the same terminal (by its device), pipe, socket or file. Bytes written
// to fd then reach the caller. False for the lines that make their own (tcp:, listen:, pty).
bool IsLineFile(const std::string& description, int fd);

}  // namespace qv::host
