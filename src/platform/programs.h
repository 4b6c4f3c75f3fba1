// Helper programs the door runs beside itself on the host (the file send's ZMODEM engine), their
// standard input and output pipes that the door reads and writes without blocking, and what such
// a program's protocol needs of the caller's line: a file to hand it, and 8-bit transparency.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// One program started by Programs::Start. The idle call wakes for its output, for room in its
// input and for its end. Destroying the object ends the program (if it still runs) and reaps it.
class Program {
 public:
  virtual ~Program() = default;
  // Hands the program's standard input what it takes now (a limited amount waits in the host);
  // returns how many bytes were taken. After the program has closed its input, everything is
  // taken and dropped.
  virtual size_t Write(const uint8_t* data, size_t size) = 0;
  // What the program wrote to its standard output and the door has not read, up to size bytes;
  // 0 when nothing is at hand.
  virtual size_t Read(uint8_t* data, size_t size) = 0;
  // True once the program has ended and everything it wrote has been read; status is then its
  // exit status, or 128 plus the number of the signal that ended it.
  virtual bool Ended(int& status) = 0;
};

class Programs {
 public:
  virtual ~Programs() = default;
  // Starts program (looked up in PATH when it names no directory) with arguments as its
  // argument words, each passed as it is, without a shell. Its standard error goes nowhere; it
  // ends with the door. Null, with the reason in error, when it cannot be started.
  virtual std::unique_ptr<Program> Start(const std::string& program, const std::vector<std::string>& arguments,
                                         std::string& error) = 0;
  // path (a host path) is a regular file the door may read: true with its size, else false
  // with what is wrong in problem ("No such file or directory", "is a directory").
  virtual bool ReadableFile(const std::string& path, uint64_t& size, std::string& problem) = 0;
  // COM port comPort's (1 to 8) line passes bytes unchanged both ways (on: no line encoding, no
  // key forms; telnet stays), or goes back to its encoding with a fresh state (off). False while
  // the line still holds bytes the door sent before the switch: the door lets the line drain
  // (idle calls) and asks again. A port without a line has nothing to switch: true.
  virtual bool SetLineTransparent(uint8_t comPort, bool on) = 0;
};

}  // namespace qv
