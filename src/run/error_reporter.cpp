/*
 * Reports an error and returns to the caller when it is not fatal; a fatal one leaves by
 * exception, carrying whether closing the log failed.
 */
#include "run/error_reporter.h"

#include "run/run_end.h"

namespace oskaran::run {

void ErrorReporter(RunContext& run, const audit::ProcessingError& error) {
  run.events.On(error);
  if (!audit::IsFatal(error.number)) return;
  const bool logFailed = run.log.is_open() && !CloseRunLog(run);
  throw FatalError{error.number, logFailed};
}

bool CloseRunLog(RunContext& run) {
  run.log.close();
  if (!run.log.failed()) return true;
  run.console.PrintWriteFailure();
  return false;
}

}  // namespace oskaran::run
