// The signals that ask a run to stop, and the one that must not end it.
//
// WatchInterrupts, called once by the program before any thread starts,
// has SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the
// closing of the console) note that the run is asked to stop instead of
// ending the process, and has a write to a pipe whose reader is gone fail
// instead of ending it (SIGPIPE ignored). A signal that the caller had set
// to be ignored (nohup) stays ignored; a second signal of the same kind
// ends the process as the system would, for a run stuck where it cannot
// look. Interruption gives the first signal that asked, or 0; the handler
// only stores it, so any thread may ask at any time.
#pragma once

namespace oskaran::platform {

void WatchInterrupts();
int Interruption();

// The numbers that the signals, and the console events of Windows, are
// given: the exit status of an interrupted run is 128 plus the number.
inline constexpr int kSignalHangUp = 1;     // SIGHUP; the console closed on Windows
inline constexpr int kSignalInterrupt = 2;  // SIGINT; Ctrl+C
inline constexpr int kSignalTerminate = 15; // SIGTERM
inline constexpr int kSignalBreak = 21;     // Ctrl+Break (SIGBREAK)

// Thrown where a run finds that it was asked to stop, with the signal when
// the thrower knows it (0 otherwise). Not a std::exception, so that no
// handler of a report's failures takes it for one: it passes through the
// audit to the driver, which ends the run.
struct Interrupted {
  int signal = 0;
};

}  // namespace oskaran::platform
