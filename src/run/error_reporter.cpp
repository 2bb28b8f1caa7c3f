#include "run/error_reporter.h"

namespace oskaran::run {

void ErrorReporter(RunContext& run, const audit::ProcessingError& error) {
  run.events.On(error);
  if (!audit::IsFatal(error.number)) return;
  std::uint32_t code = static_cast<std::uint32_t>(error.number);
  if (run.log.is_open()) {
    run.log.close();
    if (run.log.failed()) code = ReportLogWriteFailure(run);
  }
  throw RunEnd{code};
}

std::uint32_t ReportLogWriteFailure(RunContext& run) {
  run.console.PrintWriteFailure();
  return kLogWriteFailureStatus;
}

}  // namespace oskaran::run
