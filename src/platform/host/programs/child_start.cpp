#include "platform/host/programs/child_start.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace qv::host {
namespace {

bool CloseRange(int first, int last) {
  return first > last || syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0U) == 0;
}

}  // namespace

void ResetInheritedState(int keep) {
  // The program gets no caller's line, log or socket of the door.
  constexpr int kLast = ~0U >> 1;
  bool closed = keep < 3 ? CloseRange(3, kLast) : CloseRange(3, keep - 1) && CloseRange(keep + 1, kLast);
  if (!closed) {
    long open = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (open > 0 && open < 65536 ? open : 65536); ++fd)
      if (fd != keep) close(fd);
  }
  for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace qv::host
