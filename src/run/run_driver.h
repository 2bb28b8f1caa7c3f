// The program: reads /DIR: and /OUT:, writes the run log around the
// directory scan, prints the outcome, and gives the exit status of how the
// run ended (run_end.h). Everything the run uses is made here or handed
// in, and nothing of it outlives the call.
#pragma once

#include <ostream>

#include "engine/provider.h"
#include "platform/system.h"
#include "run/run_end.h"

namespace oskaran::run {

// out: standard output; err: standard error.
int RunOskaran(int argc, const char* const* argv, platform::System& system, engine::Provider& engines,
               std::ostream& out, std::ostream& err);

}  // namespace oskaran::run
