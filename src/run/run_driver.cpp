#include "run/run_driver.h"

#include <algorithm>
#include <optional>
#include <set>

#include "run/directory_scan.h"
#include "run/error_reporter.h"
#include "run/run_context.h"

namespace oskaran::run {

namespace {

// The files the run reads, listed once for the run log and the outputs.
using Inputs = std::optional<std::set<platform::FileId>>;

// Whether the scan would read file; a run interrupted meanwhile gives the
// file back untouched.
bool WouldRead(RunContext& run, Inputs& inputs, outputs::LogStream& file) {
  try {
    if (!inputs) inputs = ScanInputs(run);
  } catch (const platform::Interrupted&) {
    file.Release();
    throw;
  }
  platform::FileId id;
  return file.Identity(id) && inputs->contains(id);
}

// The log is held before it is emptied: a log that another run holds, or
// that is a file this run would read as a report, is left as it is.
void OpenRunLog(RunContext& run, Inputs& inputs) {
  if (!run.log.Acquire(run.commandLine.logName)) ErrorReporter(run, audit::ErrorNumber::kRunLogNotOpened);
  if (WouldRead(run, inputs, run.log)) {
    run.log.Release();
    ErrorReporter(run, audit::ErrorNumber::kRunLogNotOpened);
  }
  run.log.Empty();
}

void OutputNotOpened(RunContext& run, const std::string& path) {
  audit::ProcessingError error;
  error.number = audit::ErrorNumber::kRunLogNotOpened;
  error.file = path;
  ErrorReporter(run, error);
}

// An output file is held and checked as the run log is: never the run log
// itself, the output opened before it (held) or a file the run reads.
template <class Writer, class... Args>
void OpenOutput(RunContext& run, Inputs& inputs, Output<Writer>& output, const std::string& path,
                const outputs::LogStream& held, Args&&... args) {
  if (path.empty()) return;
  output.path = path;
  if (path == kStandardOutput) {
    run.console.LinesToStandardError();
    output.writer.emplace(run.out, std::forward<Args>(args)...);
  } else {
    if (!output.file.Acquire(path)) OutputNotOpened(run, path);
    if (output.file.SameFileAs(run.log) || output.file.SameFileAs(held) || WouldRead(run, inputs, output.file)) {
      output.file.Release();
      OutputNotOpened(run, path);
    }
    output.file.Empty();
    output.writer.emplace(output.file, std::forward<Args>(args)...);
  }
  run.events.Add(*output.writer);
}

// Ends an output with the run's exit status; a failed write is status 5,
// unless the run was interrupted, which its status says first.
template <class Writer>
int FinishOutput(RunContext& run, Output<Writer>& output, int status) {
  if (!output.writer) return status;
  // 17 to 23: the run reached its end and found what it was asked to fail for.
  const bool reachedItsEnd = status == 0 || (status > kFailureStatusBase && status < kFailureStatusBase + 8);
  const bool written = output.writer->Finish({status, reachedItsEnd}, run.tally.totals());
  output.writer.reset();
  if (output.path != kStandardOutput) output.file.close();
  if (!written || (output.path != kStandardOutput && output.file.failed())) {
    run.console.PrintWriteFailure(output.path);
    if (status < kInterruptedStatusBase) return static_cast<int>(kLogWriteFailureStatus);
  }
  return status;
}

// A run asked to stop: the report under way is abandoned where it stands,
// the run log ends with the failure line after its last whole line, and
// the status tells the signal. A log that could not be written whole is
// said on the console, and the status still tells the signal.
int EndInterrupted(RunContext& run, const platform::Interrupted& interrupted) {
  const int signal = interrupted.signal != 0 ? interrupted.signal : run.system.Interruption();
  if (run.log.is_open()) {
    run.logWriter.RunInterrupted();
    run.log.close();
    if (run.log.failed()) ReportLogWriteFailure(run);
  }
  run.console.PrintInterrupted(signal);
  return kInterruptedStatusBase + signal;
}

// The run's worker threads: as many as the audit of its reports may use,
// the most that any engine it may read them with serves (/JOBS: sets them
// for such an engine), which the scan's lookups share. None where the
// audit has none: everything then runs on the run's thread.
unsigned WorkerThreads(const RunContext& run) {
  unsigned workers = run.engines.AuditWorkers();
  if (const engine::Provider* native = run.engines.NativeEngine())
    workers = std::max(workers, native->AuditWorkers());
  if (run.commandLine.jobs && workers != 0) workers = *run.commandLine.jobs;
  return workers;
}

// What /FAIL: asked for and the run found.
int FailureStatus(const CommandLine& line, const audit::Totals& totals) {
  unsigned found = 0;
  if ((line.failOn & kFailOnUnplaced) && totals.unplacedFields != 0) found |= kFailOnUnplaced;
  if ((line.failOn & kFailOnErrors) && totals.processingErrors != 0) found |= kFailOnErrors;
  if ((line.failOn & kFailOnEmpty) && totals.totalReports == 0) found |= kFailOnEmpty;
  return found == 0 ? 0 : kFailureStatusBase + static_cast<int>(found);
}

int Run(RunContext& run) {
  std::optional<CommandLine> line = ReadCommandLine(run.argc, run.argv);
  if (!line) ErrorReporter(run, audit::ErrorNumber::kBadArguments);
  run.commandLine = std::move(*line);
  if (run.commandLine.request == CommandLine::Request::kHelp) {
    run.console.PrintHelp();
    return 0;
  }
  if (run.commandLine.request == CommandLine::Request::kVersion) {
    run.console.PrintVersion();
    return 0;
  }
  if (run.commandLine.jsonPath == kStandardOutput) run.console.LinesToStandardError();
  run.executor.emplace(WorkerThreads(run));
  run.console.PrintBeginLines();
  Inputs inputs;
  OpenRunLog(run, inputs);
  OpenOutput(run, inputs, run.json, run.commandLine.jsonPath, run.sarif.file, run.commandLine.directory,
             run.commandLine.recurse);
  OpenOutput(run, inputs, run.sarif, run.commandLine.sarifPath, run.json.file, StripQuotes(run.commandLine.directory));

  run.events.RunBegun({run.argc, run.argv, run.system.UtcNow()});
  const bool scanned = pScanDirectory(run);
  run.events.RunEnded(run.tally.totals());
  run.log.close();
  if (run.log.failed()) return static_cast<int>(ReportLogWriteFailure(run));

  run.console.PrintEndLines(!scanned || run.tally.totals().processingErrors != 0);
  run.console.PrintTotals(run.tally.totals());
  return FailureStatus(run.commandLine, run.tally.totals());
}

}  // namespace

int RunOskaran(int argc, const char* const* argv, platform::System& system, engine::Provider& engines,
               std::ostream& out, std::ostream& err) {
  RunContext run(system, engines, out, err, argc, argv);
  int status;
  try {
    status = Run(run);
  } catch (const RunEnd& end) {
    // A fatal error ends the run with its number, but a bad command line
    // (error 0) must not read as success to a calling script: nothing was
    // audited and no run log was written.
    status = end.code == static_cast<std::uint32_t>(audit::ErrorNumber::kBadArguments) ? kBadCommandLineStatus
                                                                                        : static_cast<int>(end.code);
  } catch (const platform::Interrupted& interrupted) {
    status = EndInterrupted(run, interrupted);
  }
  // The outputs opened say how the run ended, whatever ended it.
  status = FinishOutput(run, run.json, status);
  return FinishOutput(run, run.sarif, status);
}

}  // namespace oskaran::run
