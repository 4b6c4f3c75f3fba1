// Output to a descriptor that may never be read: a host's pseudo-terminal that nobody reads, a
// pipe whose reader has stopped. It is written on an open file description of its own that never
// blocks, and waits for room in poll() only while the descriptor keeps taking bytes and the
// writer's deadline has not passed; what it does not take is the writer's to keep or drop.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::host {

// A descriptor that has taken none of what waited for it for this long is one nobody reads.
constexpr int64_t kStallMicros = 1'000'000;

struct BoundedOutput {
  int fd = -1;
  // Since when (MonotonicMicros) the descriptor has taken none of the bytes offered to it; -1 while
  // it takes them.
  int64_t refusedSince = -1;
  // A write failed (the terminal hung up, the pipe's reader closed it): nothing more is written.
  bool gone = false;
};

// CLOCK_MONOTONIC in microseconds.
int64_t MonotonicMicros();
// A new open file description of fd's terminal or pipe, non-blocking and close-on-exec, so that
// the description fd shares with other programs keeps its flags; -1 for anything else (a file or
// a device whose writes do not wait, a socket, a pseudo-terminal's master side), which is written
// as it is.
int OpenNonBlocking(int fd);
// Writes as much of data as out takes, waiting in poll() for room until deadline (MonotonicMicros;
// now or earlier: a single try), but no longer once out has taken nothing for kStallMicros (counted
// from before this call when it was already refusing). Answers the bytes written. Safe in a signal
// handler.
size_t WriteBounded(BoundedOutput& out, const char* data, size_t length, int64_t deadline);

}  // namespace qv::host
