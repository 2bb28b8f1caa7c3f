// The signals of platform/interrupts.h on POSIX: sigaction(2).
#include <signal.h>

#include <atomic>
#include <initializer_list>

#include "platform/interrupts.h"

namespace oskaran::platform {

namespace {

// Set by the handler, read by any thread: a lock-free atomic is safe in a
// signal handler.
std::atomic<int> interruption{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
  int none = 0;
  interruption.compare_exchange_strong(none, signal);
}

}  // namespace

static_assert(SIGHUP == kSignalHangUp && SIGINT == kSignalInterrupt && SIGTERM == kSignalTerminate);

void WatchInterrupts() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction ask {};
  ask.sa_handler = OnSignal;
  sigemptyset(&ask.sa_mask);
  // No SA_RESTART: a call that the signal meets on the run's thread (a
  // report that is a FIFO, a log whose reader stalls) returns, and the run
  // sees that it is asked to stop instead of waiting on.
  ask.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &ask, nullptr);
  }
}

int Interruption() { return interruption.load(std::memory_order_relaxed); }

}  // namespace oskaran::platform
