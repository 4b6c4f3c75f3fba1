#include "platform/host/programs/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/programs/child_start.h"

namespace qv::host {

// One running program and its two pipes. What it writes is read ahead (at most kOutputAhead
// bytes) by the poller's callbacks; what the door hands it waits here (at most kInputAhead)
// until its pipe takes it. A descriptor is watched only while something can move through it, so
// a program the door does not keep up with costs no wake-ups.
class HostProgram : public Program {
 public:
  static constexpr size_t kOutputAhead = 65536;
  static constexpr size_t kInputAhead = 16384;

  HostProgram(HostPrograms& owner, pid_t pid, int input, int output, int exitFd)
      : owner_(&owner), poller_(owner.poller_), pid_(pid), input_(input), output_(output), exitFd_(exitFd) {
    owner_->running_.push_back(this);
    Rewatch();
  }
  ~HostProgram() override {
    End();
    if (owner_ != nullptr) std::erase(owner_->running_, this);
  }
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  size_t Write(const uint8_t* data, size_t size) override {
    if (input_ < 0) return size;  // the program reads no more: dropped
    size_t taken = std::min(size, kInputAhead - pending_.size());
    if (taken == 0) return 0;
    std::memcpy(pending_.Reserve(taken), data, taken);
    pending_.Commit(taken);
    WritePending();
    Rewatch();
    return taken;
  }

  size_t Read(uint8_t* data, size_t size) override {
    size_t count = std::min(size, ahead_.size());
    if (count == 0) return 0;
    std::memcpy(data, ahead_.data(), count);
    ahead_.Consume(count);
    Rewatch();
    return count;
  }

  bool Ended(int& status) override {
    if (output_ >= 0 || !ahead_.empty()) return false;
    // Without a pidfd, the end is looked for at each ask.
    if (pid_ > 0 && exitFd_ < 0) Reap(WNOHANG);
    if (pid_ > 0) return false;
    status = status_;
    return true;
  }

  // The door's programs end before the object (the exit path after a fault skipped its owner).
  void EndWithTheDoor() {
    End();
    owner_ = nullptr;
  }

 private:
  // Kills the program if it still runs, reaps it and lets go of its descriptors.
  void End() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap(0);
    }
    CloseInput();
    CloseOutput();
    Close(exitFd_, exitId_);
  }

  void Close(int& fd, int& id) {
    if (id != 0) poller_.Remove(id);
    id = 0;
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void CloseInput() {
    Close(input_, inputId_);
    pending_.Clear();
  }
  void CloseOutput() { Close(output_, outputId_); }

  // Watches each descriptor for what can move now, and for nothing else.
  void Rewatch() {
    Watch(output_, outputId_, output_ >= 0 && ahead_.size() < kOutputAhead, POLLIN, [this] { ReadAhead(); });
    Watch(input_, inputId_, input_ >= 0 && !pending_.empty(), POLLOUT, [this] {
      WritePending();
      Rewatch();
    });
    Watch(exitFd_, exitId_, exitFd_ >= 0 && pid_ > 0, POLLIN, [this] {
      Reap(WNOHANG);
      Rewatch();
    });
  }
  template <typename Action>
  void Watch(int fd, int& id, bool wanted, short events, Action action) {
    if (wanted && id == 0) id = poller_.Add(fd, events, [action](short) { action(); });
    // Not even for a hang-up: a pipe whose writer has gone would wake every wait.
    if (!wanted && id != 0) {
      poller_.Remove(id);
      id = 0;
    }
  }

  void ReadAhead() {
    while (output_ >= 0 && ahead_.size() < kOutputAhead) {
      size_t room = kOutputAhead - ahead_.size();
      ssize_t got = read(output_, ahead_.Reserve(room), room);
      if (got > 0) {
        ahead_.Commit(static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      CloseOutput();  // end of file: the program closed its output or ended
    }
    Rewatch();
  }

  void WritePending() {
    while (input_ >= 0 && !pending_.empty()) {
      ssize_t put = write(input_, pending_.data(), pending_.size());
      if (put > 0) {
        pending_.Consume(static_cast<size_t>(put));
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      CloseInput();  // the program has closed its input (or ended)
    }
  }

  void Reap(int options) {
    int raw = 0;
    pid_t got;
    do got = waitpid(pid_, &raw, options);
    while (got < 0 && errno == EINTR);
    if (got == 0) return;  // still running
    status_ = got < 0 ? 127 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    pid_ = -1;
  }

  HostPrograms* owner_;  // null once the door's programs have ended it
  Poller& poller_;
  pid_t pid_;
  int input_;   // the program's standard input, written here
  int output_;  // its standard output, read here
  int exitFd_;  // its pidfd, readable once it has ended; -1 where the kernel has none
  int inputId_ = 0, outputId_ = 0, exitId_ = 0;
  int status_ = 0;
  ByteQueue pending_;  // for its input
  ByteQueue ahead_;    // read from its output
};

namespace {

bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What the child does between fork and exec: only calls that are safe there.
[[noreturn]] void RunChild(pid_t parent, int input, int output, int nowhere, const char* path, char* const* argv) {
  // Ends with the door, even one that is killed; a door that has gone already is the same.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Its own session: no controlling terminal, and the sysop's keys send it no signal.
  setsid();
  dup2(input, 0);
  dup2(output, 1);
  dup2(nowhere, 2);
  ResetInheritedState();
  execv(path, argv);
  _exit(127);
}

}  // namespace

std::string FindProgram(const std::string& program) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return Executable(program) ? program : "";
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= directories.size();) {
    size_t end = std::min(directories.find(':', start), directories.size());
    std::string directory = directories.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    if (Executable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

HostPrograms::~HostPrograms() {
  for (HostProgram* program : running_) program->EndWithTheDoor();
}

std::unique_ptr<Program> HostPrograms::Start(const std::string& program, const std::vector<std::string>& arguments,
                                             std::string& error) {
  std::string path = FindProgram(program);
  if (path.empty()) {
    error = program + ": no such program (not installed, or not in PATH)";
    return nullptr;
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv(words.size() + 1, nullptr);
  for (size_t i = 0; i < words.size(); ++i) argv[i] = words[i].data();

  int toChild[2], fromChild[2];
  int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere < 0 || pipe2(toChild, O_CLOEXEC) != 0) {
    error = program + ": " + std::strerror(errno);
    if (nowhere >= 0) close(nowhere);
    return nullptr;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    error = program + ": " + std::strerror(errno);
    for (int fd : {nowhere, toChild[0], toChild[1]}) close(fd);
    return nullptr;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) RunChild(parent, toChild[0], fromChild[1], nowhere, path.c_str(), argv.data());
  int forkError = errno;
  for (int fd : {nowhere, toChild[0], fromChild[1]}) close(fd);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    error = program + ": " + std::strerror(forkError);
    return nullptr;
  }
  for (int fd : {toChild[1], fromChild[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return std::make_unique<HostProgram>(*this, pid, toChild[1], fromChild[0], exitFd);
}

bool HostPrograms::ReadableFile(const std::string& path, uint64_t& size, std::string& problem) {
  // Non-blocking, so that a FIFO of that name does not hold the door up.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  problem = !ok                    ? std::strerror(errno)
            : S_ISDIR(st.st_mode)  ? "is a directory"
            : !S_ISREG(st.st_mode) ? "is not a regular file"
                                   : "";
  close(fd);
  if (!problem.empty()) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool HostPrograms::SetLineTransparent(uint8_t comPort, bool on) {
  if (comPort < 1 || comPort > Machine::kComPorts) return true;
  Line* line = machine_.line(comPort - 1);
  return line == nullptr || line->SetTransparent(on);
}

}  // namespace qv::host
