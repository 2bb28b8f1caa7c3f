#include "run/run_driver.h"

#include "run/directory_scan.h"
#include "run/error_reporter.h"
#include "run/run_context.h"

namespace oskaran::run {

namespace {

// The log is held before it is emptied: a log that another run holds, or
// that is a file this run would read as a report, is left as it is.
void OpenRunLog(RunContext& run) {
  if (!run.log.Acquire(run.commandLine.logName)) ErrorReporter(run, audit::ErrorNumber::kRunLogNotOpened);
  if (ScanWouldRead(run)) {
    run.log.Release();
    ErrorReporter(run, audit::ErrorNumber::kRunLogNotOpened);
  }
  run.log.Empty();
}

int Run(RunContext& run) {
  std::optional<CommandLine> line = ReadCommandLine(run.argc, run.argv);
  if (!line) ErrorReporter(run, audit::ErrorNumber::kBadArguments);
  run.commandLine = std::move(*line);
  run.console.PrintBeginLines();
  OpenRunLog(run);

  run.events.RunBegun({run.argc, run.argv, run.system.UtcNow()});
  const bool scanned = pScanDirectory(run);
  run.events.RunEnded(run.tally.totals());
  run.log.close();
  if (run.log.failed()) return static_cast<int>(ReportLogWriteFailure(run));

  run.console.PrintEndLines(!scanned || run.tally.totals().processingErrors != 0);
  return 0;
}

}  // namespace

int RunOskaran(int argc, const char* const* argv, platform::System& system, engine::Provider& engines,
               std::ostream& console) {
  RunContext run(system, engines, console, argc, argv);
  try {
    return Run(run);
  } catch (const RunEnd& end) {
    // A fatal error ends the run with its number, but a bad command line
    // (error 0) must not read as success to a calling script: nothing was
    // audited and no run log was written.
    return end.code == static_cast<std::uint32_t>(audit::ErrorNumber::kBadArguments) ? kBadCommandLineStatus
                                                                                      : static_cast<int>(end.code);
  }
}

}  // namespace oskaran::run
