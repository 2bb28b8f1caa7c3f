// Errors of the run, reported by number: each call hands the error to the
// run's events (which count it and write its message to the console or to
// the run log); a fatal one then closes the run log after its failure line
// and ends the run (FatalError).
#pragma once

#include "audit/listener.h"
#include "run/run_context.h"

namespace oskaran::run {

void ErrorReporter(RunContext& run, const audit::ProcessingError& error);
inline void ErrorReporter(RunContext& run, audit::ErrorNumber number) {
  audit::ProcessingError error;
  error.number = number;
  ErrorReporter(run, error);
}

// Closes the run log; false, said on the console, when it could not be
// written whole.
bool CloseRunLog(RunContext& run);

}  // namespace oskaran::run
