// A piece of a test run under a file size limit: in a child process, so that the limit stays
// there, with SIGXFSZ ignored, so that a write past the limit fails (EFBIG) as on a full disk.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qv::testkit {

// True when body ran to its end in the child.
inline bool WithFileSizeLimit(rlim_t bytes, const std::function<void()>& body) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::testkit
