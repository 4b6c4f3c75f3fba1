// The built door started as a host starts it: its own directory, environment and arguments,
// descriptors handed over, and a bounded wait for its exit code. And a caller on a TCP socket.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/temp_dir.h"

namespace qv::testkit {

using std::chrono::milliseconds;

class DoorProcess {
 public:
  // Starts program in directory with args and the extra environment entries ("NAME=VALUE", on
  // top of this process's environment). Each of handOver[i] becomes descriptor 3 + i in the
  // door. Standard output and error go to outputFile; with a stdio descriptor, that one is
  // standard input and output (a caller on stdio) and only standard error goes to outputFile.
  DoorProcess(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& environment, const std::string& directory, const std::string& outputFile,
              const std::vector<int>& handOver = {}, int stdio = -1);
  // As a host that runs its doors through node-pty starts one: in a session of its own whose
  // controlling terminal, the pseudo-terminal named terminal (its slave side), is standard input,
  // output and error alike; environment is the door's whole environment, nothing of this
  // process's, as a door entry's env replaces it.
  struct OnTerminal {
    std::string terminal;
  };
  DoorProcess(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& environment, const std::string& directory, const OnTerminal& on);
  // Kills the door if it still runs.
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The exit code, or -1 when the door has not ended within timeout (or ended by a signal).
  int Wait(milliseconds timeout);
  pid_t pid() const { return pid_; }
  // The CPU time (user and system) the door has used so far, in seconds.
  double CpuSeconds() const;

 private:
  // Forks; the child runs setUp (false: it cannot start) and executes program.
  void Start(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> environment,
             const std::function<bool()>& setUp);

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int exitCode_ = -2;  // -2 while it runs
};

// A pseudo-terminal as a host opens one for its door, of the caller's size: its host end (the
// master), to read what the door writes and write the caller's keys; the door opens the other
// by its name (ptsname) with DoorProcess::OnTerminal. Throws when none can be had.
int HostPty(int columns, int rows);

// True once the process waits in poll() (a door waiting for a key), false after about ten
// seconds.
bool WaitsInPoll(pid_t pid);

// One end of a caller's connection.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  int fd() const { return fd_; }
  void Send(std::string_view bytes);
  // Reads into received until done(received) holds, the peer closes or timeout passes; returns
  // whether done held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, milliseconds timeout);
  bool ReadUntilContains(std::string_view text, milliseconds timeout) {
    // received only grows meanwhile: each look starts where a match could begin in the new bytes,
    // so a long read (a megabyte bulletin) costs the caller linear time, not quadratic.
    size_t from = 0;
    return ReadUntil(
        [&](const std::string& r) {
          if (r.find(text, from) != std::string::npos) return true;
          from = r.size() >= text.size() ? r.size() - text.size() + 1 : 0;
          return false;
        },
        timeout);
  }
  // Reads what comes within timeout; true when the peer closed (end of file or reset).
  bool ClosedWithin(milliseconds timeout);
  void Close();

  std::string received;

 private:
  int fd_;
  bool closed_ = false;
};

// A listening socket on 127.0.0.1 at a free port, for the door's tcp: line to connect to.
class Listener {
 public:
  Listener();
  ~Listener();
  uint16_t port() const { return port_; }
  // The next connection, or -1 after timeout.
  int Accept(milliseconds timeout);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The demo board as the Quick start installs it into board (made when missing): its screens,
// TOOLS and TEXT from sourceDir/demo, and with withIni the example configuration as well.
void InstallDemoBoard(const std::string& sourceDir, const std::string& board, bool withIni);

// The demo board in a scratch drive C: (the host's home in C:\VRX), its drop file made for a
// remote caller on COM1 through the given port driver (0 the UART, 3 FOSSIL).
class DemoBoard {
 public:
  DemoBoard(const std::string& sourceDir, const std::string& buildDir, uint8_t portDriver);

  std::string DropFile() const { return dir / "C/VRX/VRXDOOR.DA0"; }
  // quorvelin-drop with the arguments; false when it fails.
  bool Tool(const std::string& arguments) const;
  // A field of the drop file as quorvelin-drop shows it, empty when it has none.
  std::string DropField(const std::string& name) const;
  std::string Snapshot() const { return dir.Read("snapshot.txt"); }
  std::string DoorOutput() const { return dir.Read("door-output.txt"); }

  // Starts the door (no local console, the snapshot at the end) with COM1 on line (none when
  // empty) and the extra environment entries.
  std::unique_ptr<DoorProcess> Start(const std::string& door, const std::string& line,
                                     std::vector<std::string> environment = {},
                                     const std::vector<std::string>& args = {},
                                     const std::vector<int>& handOver = {}) const;

  TempDir dir;
  std::string drive = dir.MakeDir("C");

 private:
  std::string buildDir_;
};

// A connected pair of TCP sockets on 127.0.0.1: first the caller's end, second the host's.
std::pair<int, int> TcpPair();

}  // namespace qv::testkit
