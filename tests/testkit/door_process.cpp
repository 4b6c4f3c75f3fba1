/*
 * Starts a program under test as a child process, plays the remote caller over a socket or
 * pseudo-terminal, and lays out a scratch board for them. Each DoorProcess constructor supplies a
 * set-up step that Start runs in the child between fork and exec. Wait reaps the child and records
 * its exit code, which tells the destructor whether there is still something to kill. Caller
 * gathers what it reads in received, so its waits are conditions on the whole stream so far.
 * DemoBoard makes its host files on construction, and its Start then points the door at them
 * through the environment.
 */
#include "testkit/door_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace qv::testkit {
namespace {

// Inherited entries come first and extra last. An inherited name that extra also sets is dropped,
// so PATH=/bin here and PATH=/x in extra leave only PATH=/x.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // The door's own settings come from the test alone.
    if (name.starts_with("QUORVELIN_") || name == "VRXHOME") continue;
    bool overridden = false;
    for (const std::string& x : extra) overridden = overridden || x.substr(0, x.find('=')) == name;
    if (!overridden) merged.push_back(entry);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int64_t MillisLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? left : 0;
}

}  // namespace

DoorProcess::DoorProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& directory,
                         const std::string& outputFile, const std::vector<int>& handOver, int stdio) {
  Start(program, args, MergedEnvironment(environment), [&] {
    // Out of the way of 0 to 2 and of the numbers they are to get, then into place.
    std::vector<int> moved;
    // Copies go to the lowest free numbers from 100 up, because placing directly could overwrite a
    // source: with handOver {5, 3}, putting 5 on 3 first would lose the old 3 before it reached 4.
    for (int fd : handOver) moved.push_back(fcntl(fd, F_DUPFD, 100));
    int line = stdio >= 0 ? fcntl(stdio, F_DUPFD, 100) : -1;
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    // The output file is opened before this, so a relative outputFile counts from the test's
    // directory, while a relative program path counts from the new one.
    if (chdir(directory.c_str()) != 0 || out < 0 || in < 0) return false;
    // 0 to 2 are filled before the handed-over descriptors, since in and out may themselves hold
    // numbers from 3 up that the loop below replaces.
    dup2(line >= 0 ? line : in, 0);
    dup2(line >= 0 ? line : out, 1);
    dup2(out, 2);
    // A dup2 copy does not carry close-on-exec, so even sockets opened with SOCK_CLOEXEC reach the
    // door.
    for (size_t i = 0; i < moved.size(); ++i) dup2(moved[i], static_cast<int>(3 + i));
    // Also drops the copies from 100 up and whatever else was inherited. A stray copy of the
    // caller's end would keep the door from seeing the caller hang up.
    for (int fd = static_cast<int>(3 + moved.size()); fd < 1024; ++fd) close(fd);
    return true;
  });
}

DoorProcess::DoorProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& directory,
                         const OnTerminal& on) {
  Start(program, args, environment, [&] {
    // A session leader without a terminal takes the first it opens as its controlling one.
    if (setsid() < 0 || chdir(directory.c_str()) != 0) return false;
    // Opened without O_NOCTTY and only after setsid, or it would not become the controlling
    // terminal.
    int terminal = open(on.terminal.c_str(), O_RDWR);
    if (terminal < 0) return false;
    for (int fd = 0; fd <= 2; ++fd) dup2(terminal, fd);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    return true;
  });
}

void DoorProcess::Start(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string> environment, const std::function<bool()>& setUp) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers refer to the strings of the by-value parameter, which live until Start returns.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // execve returns only on failure, so a failed set-up and a failed exec both end as exit code
    // 127, which Wait reports; the constructor does not throw for them.
    if (setUp()) execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio flushing that the child copied from the test
    // process.
    _exit(127);
  }
  // A pidfd becomes readable when the process ends, which lets Wait use poll with a timeout where
  // waitpid would block.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

int HostPty(int columns, int rows) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // The slave side cannot be opened before unlockpt, and the size is set here so that the door
  // finds it from its first look.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ioctl(master, TIOCSWINSZ, &size) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  return master;
}

DoorProcess::~DoorProcess() {
  // While the code is -2 the child has not been reaped, so its pid cannot have passed to another
  // process.
  if (exitCode_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (pidFd_ >= 0) close(pidFd_);
}

// A timeout leaves exitCode_ at -2, so Wait can be called again; once the door is reaped, later
// calls return the stored result.
int DoorProcess::Wait(milliseconds timeout) {
  if (exitCode_ != -2) return exitCode_;
  pollfd p{pidFd_, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(MillisLeft(deadline)));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode_;
}

// Gives 0 when the file cannot be read, as after Wait has reaped the door, so measure before that.
double DoorProcess::CpuSeconds() const {
  // The first field of schedstat: nanoseconds on a CPU, user and system.
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
  double nanos = 0;
  stat >> nanos;
  return nanos / 1e9;
}

Caller::~Caller() { Close(); }

void Caller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void Caller::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // test; the loop then stops with the rest unsent.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd_, bytes.data(), bytes.size());  // a terminal's master side
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool Caller::ReadUntil(const std::function<bool(const std::string&)>& done, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  // Bytes kept from earlier calls count too, so done can hold without any reading.
  while (!done(received)) {
    if (closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(MillisLeft(deadline)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Going round once more tests done before closed_ ends the loop.
      closed_ = true;
      continue;
    }
    received.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool Caller::ClosedWithin(milliseconds timeout) {
  // The condition never holds, so only a close or the timeout ends the reading.
  ReadUntil([](const std::string&) { return false; }, timeout);
  return closed_;
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, which makes the kernel pick a free port; getsockname then reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) close(fd_);
}

int Listener::Accept(milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  int one = 1;
  // Small writes such as single keys go out at once instead of being held back to be joined.
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The copies throw when a target file already exists, so board must not hold an earlier
// installation.
void InstallDemoBoard(const std::string& sourceDir, const std::string& board, bool withIni) {
  namespace fs = std::filesystem;
  fs::create_directories(board);
  fs::copy(fs::path(sourceDir) / "demo/TOOLS", fs::path(board) / "TOOLS", fs::copy_options::recursive);
  fs::copy(fs::path(sourceDir) / "demo/TEXT", fs::path(board) / "TEXT", fs::copy_options::recursive);
  if (withIni) fs::copy_file(fs::path(sourceDir) / "doc/quorvelin.ini", fs::path(board) / "quorvelin.ini");
}

DemoBoard::DemoBoard(const std::string& sourceDir, const std::string& buildDir, uint8_t portDriver)
    : buildDir_(buildDir) {
  namespace fs = std::filesystem;
  fs::copy(sourceDir + "/demo/TOOLS", drive + "/TOOLS", fs::copy_options::recursive);
  fs::copy(sourceDir + "/demo/TEXT", drive + "/TEXT", fs::copy_options::recursive);
  // The tool calls below write into this directory, so it has to exist first.
  fs::create_directories(drive + "/VRX");
  if (!Tool("make " + sourceDir + "/demo/drop.ini " + DropFile()) ||
      !Tool("make " + sourceDir + "/demo/host.ini " + (dir / "C/VRX/VRXMAIN.CF0")) ||
      !Tool("set " + DropFile() + " localFlag=0 comPort=1 portDriver=" + std::to_string(portDriver)))
    throw std::runtime_error("cannot make the demo board's host files");
}

bool DemoBoard::Tool(const std::string& arguments) const {
  return std::system((buildDir_ + "/quorvelin-drop " + arguments + " >/dev/null").c_str()) == 0;
}

std::string DemoBoard::DropField(const std::string& name) const {
  std::string shown;
  FILE* pipe = popen((buildDir_ + "/quorvelin-drop show " + DropFile()).c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) shown += buffer;
  pclose(pipe);
  size_t at = shown.find("\n" + name + " = ");
  if (at == std::string::npos) return "";
  // The 4 is the newline before the name plus " = ": for comPort the value starts 11 characters
  // after at.
  size_t start = at + name.size() + 4;
  return shown.substr(start, shown.find('\n', start) - start);
}

std::unique_ptr<DoorProcess> DemoBoard::Start(const std::string& door, const std::string& line,
                                              std::vector<std::string> environment,
                                              const std::vector<std::string>& args,
                                              const std::vector<int>& handOver) const {
  // Settings must be passed as extra entries, because MergedEnvironment strips inherited
  // QUORVELIN_ names and VRXHOME.
  environment.push_back("QUORVELIN_DRIVE_C=" + drive);
  environment.push_back("VRXHOME=C:\\VRX");
  environment.push_back("QUORVELIN_CONSOLE=none");
  environment.push_back("QUORVELIN_WATCH=" + (dir / "watch"));  // the test's own, never the user's
  environment.push_back("QUORVELIN_SNAPSHOT=" + (dir / "snapshot.txt"));
  if (!line.empty()) environment.push_back("QUORVELIN_COM1=" + line);
  return std::make_unique<DoorProcess>(door, args, environment, drive, dir / "door-output.txt", handOver);
}

bool WaitsInPoll(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream in(path);
    std::string number;
    in >> number;
    // The first word of the file is the number of the system call the process is blocked in; these
    // two are the x86-64 numbers.
    if (number == "7" || number == "271") return true;  // poll, ppoll
    usleep(5000);
  }
  return false;
}

std::pair<int, int> TcpPair() {
  Listener listener;
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port());
  // Connecting before accepting works in one thread because the kernel completes the connection in
  // the listen queue.
  if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to 127.0.0.1");
  int host = listener.Accept(milliseconds(5000));
  int one = 1;
  setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The listener closes on return but the connection stays; both descriptors are now the
  // receiver's to close.
  return {caller, host};
}

}  // namespace qv::testkit
