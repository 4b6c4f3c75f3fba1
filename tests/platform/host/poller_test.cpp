#include "platform/host/poller.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace qv::host {
namespace {

// A bound for every wait that should end at once: a fault fails the test instead of hanging it.
constexpr int64_t kBoundMicros = 10'000'000;

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int in() const { return fds[0]; }
  int out() const { return fds[1]; }
};

TEST(Poller, RunsTheCallbacksOfReadyDescriptorsOnly) {
  Pipe a, b;
  Poller poller;
  std::vector<char> seen;
  poller.Add(a.in(), POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    seen.push_back('a');
  });
  poller.Add(b.in(), POLLIN, [&](short) { seen.push_back('b'); });
  ASSERT_EQ(write(b.out(), "x", 1), 1);
  poller.Wait(kBoundMicros);
  EXPECT_EQ(seen, std::vector<char>{'b'});
}

TEST(Poller, TimesOutWithNothingReady) {
  Pipe a;
  Poller poller;
  bool called = false;
  poller.Add(a.in(), POLLIN, [&](short) { called = true; });
  poller.Wait(1000);
  EXPECT_FALSE(called);
}

TEST(Poller, ModifyAndRemoveChangeWhatIsWatched) {
  Pipe a;
  Poller poller;
  int calls = 0;
  int id = poller.Add(a.out(), 0, [&](short) { ++calls; });
  poller.Wait(1000);  // events 0: a writable pipe is not reported
  EXPECT_EQ(calls, 0);
  poller.Modify(id, POLLOUT);
  poller.Wait(kBoundMicros);
  EXPECT_EQ(calls, 1);
  poller.Remove(id);
  EXPECT_TRUE(poller.Empty());
  poller.Wait(1000);
  EXPECT_EQ(calls, 1);
}

TEST(Poller, ACallbackMayRemoveAnotherEntry) {
  Pipe a, b;
  Poller poller;
  int second = 0;
  int calls = 0;
  poller.Add(a.in(), POLLIN, [&](short) {
    ++calls;
    poller.Remove(second);
  });
  second = poller.Add(b.in(), POLLIN, [&](short) { ++calls; });
  ASSERT_EQ(write(a.out(), "x", 1), 1);
  ASSERT_EQ(write(b.out(), "x", 1), 1);
  poller.Wait(kBoundMicros);
  EXPECT_EQ(calls, 1);
}

int alarmCount = 0;
int alarmPipe = -1;
void OnAlarm(int) {
  if (++alarmCount == 3) {
    [[maybe_unused]] ssize_t written = write(alarmPipe, "x", 1);
  }
}

// The door's signals (snapshot, Ctrl-Break, termination, hang-up) only set flags, acted on
// after the idle call: a wait that slept on would hold them up for its whole length.
TEST(Poller, ASignalEndsTheWait) {
  Pipe a;
  alarmPipe = a.out();
  alarmCount = 0;
  struct sigaction action {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: poll() fails with EINTR
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  itimerval every{{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &every, nullptr);

  Poller poller;
  bool called = false;
  poller.Add(a.in(), POLLIN, [&](short) { called = true; });
  poller.Wait(kBoundMicros);  // the first alarm ends it; only the third would fill the pipe
  int alarmsSeen = alarmCount;

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_FALSE(called);
  EXPECT_LT(alarmsSeen, 3);
}

void OnWakingSignal(int) { WakeFromSignal(); }

// A signal whose handler ran just before the wait (after the flags were last looked at) ends
// that wait at once instead of being slept through; the next wait is not ended by it again.
TEST(Poller, ASignalJustBeforeTheWaitEndsIt) {
  InstallSignalWake();
  struct sigaction action {};
  action.sa_handler = OnWakingSignal;
  struct sigaction previous {};
  sigaction(SIGUSR2, &action, &previous);
  Pipe a;
  Poller poller;
  bool called = false;
  poller.Add(a.in(), POLLIN, [&](short) { called = true; });

  raise(SIGUSR2);  // its handler has run when raise returns
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  poller.Wait(kBoundMicros);
  auto woken = Clock::now() - start;
  start = Clock::now();
  poller.Wait(100'000);
  auto next = Clock::now() - start;
  sigaction(SIGUSR2, &previous, nullptr);

  EXPECT_FALSE(called);
  EXPECT_LT(woken, std::chrono::microseconds(kBoundMicros / 2));
  EXPECT_GE(next, std::chrono::milliseconds(100)) << "the signal woke one wait only";
}

}  // namespace
}  // namespace qv::host
