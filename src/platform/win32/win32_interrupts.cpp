// The console events of platform/interrupts.h on Windows:
// SetConsoleCtrlHandler. A write to a closed pipe fails there without any
// signal.
#include "platform/win32/win32_headers.h"

#include <atomic>

#include "platform/interrupts.h"

namespace oskaran::platform {

namespace {

// Set on the thread that the system starts for the event, read by any.
std::atomic<int> interruption{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT: signal = kSignalInterrupt; break;
    case CTRL_BREAK_EVENT: signal = kSignalBreak; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kSignalHangUp; break;
    default: return FALSE;
  }
  int none = 0;
  // A second Ctrl+C or Ctrl+Break ends the process as the system would.
  if (!interruption.compare_exchange_strong(none, signal) && signal != kSignalHangUp) return FALSE;
  // The process ends as soon as this returns from a closing event: the run
  // is given the time the system allows to end its log, and ends the
  // process itself when it is done.
  if (signal == kSignalHangUp) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void WatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int Interruption() { return interruption.load(std::memory_order_relaxed); }

}  // namespace oskaran::platform
