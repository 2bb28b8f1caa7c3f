// The program: reads /DIR: and /OUT:, writes the run log around the
// directory scan, prints the outcome, and gives the exit status: 0 after a
// run that reached its end (whatever errors and unplaced fields it found),
// the number of the fatal error that ended it (1, 5 or 15),
// kBadCommandLineStatus after a bad command line, or kInterruptedStatusBase
// plus the signal that asked the run to stop. Everything the run uses is
// made here or handed in, and nothing of it outlives the call.
#pragma once

#include <ostream>

#include "engine/provider.h"
#include "platform/system.h"

namespace oskaran::run {

// Distinct from every error number (EX_USAGE of the BSD exit codes).
inline constexpr int kBadCommandLineStatus = 64;
// As a shell shows a process that a signal ended: 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP.
inline constexpr int kInterruptedStatusBase = 128;

// out: standard output; err: standard error.
int RunOskaran(int argc, const char* const* argv, platform::System& system, engine::Provider& engines,
               std::ostream& out, std::ostream& err);

}  // namespace oskaran::run
