// A line's wait for its caller: a listen: line until the caller comes, a tcp: line until its
// connection is made. The program stays live meanwhile, as in any key wait of the door: the
// console draws, the sysop's keys are answered, the signals are acted on. The program says what
// one pass of that wait does; without it (a line tested alone) the wait is a plain poll().
#pragma once
#include <functional>

#include "platform/host/poller.h"

namespace qv::host {

// One pass of the program's wait: it idles until something happens (a second at the most) and
// acts on what did, which may end the program (the pass does not return then). Empty: none.
void SetCallerWaitPass(std::function<void()> pass);

// Waits until fd reports one of events, or an error or hang-up on it: true. False when a hang-up
// signal (SIGHUP: carrier loss on every line) ends the wait first, or, without a pass, a signal
// that ends the door.
bool WaitForCaller(Poller* poller, int fd, short events);

}  // namespace qv::host
