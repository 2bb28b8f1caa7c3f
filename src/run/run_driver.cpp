#include "run/run_driver.h"

#include <optional>
#include <set>

#include "run/chosen_outputs.h"
#include "run/directory_scan.h"
#include "run/error_reporter.h"
#include "run/run_context.h"
#include "run/run_end.h"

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
// itself, an output opened before it or a file the run reads.
void Open(RunContext& run, Inputs& inputs, const ChosenOutput& chosen) {
  auto output = std::make_unique<OpenOutput>();
  output->path = chosen.path;
  if (chosen.path == kStandardOutput) {
    run.console.LinesToStandardError();
    output->writer = chosen.make(run.out);
  } else {
    outputs::LogStream& file = output->file;
    if (!file.Acquire(chosen.path)) OutputNotOpened(run, chosen.path);
    bool refused = file.SameFileAs(run.log);
    for (const auto& before : run.outputs) refused = refused || file.SameFileAs(before->file);
    if (refused || WouldRead(run, inputs, file)) {
      file.Release();
      OutputNotOpened(run, chosen.path);
    }
    file.Empty();
    output->writer = chosen.make(file);
  }
  run.events.Add(*output->writer);
  run.outputs.push_back(std::move(output));
}

// Ends each output with how the run ended; a failed write is said on the
// console and makes the run's end a failure for the outputs after it.
void FinishOutputs(RunContext& run, RunEnd& end) {
  for (const auto& output : run.outputs) {
    const bool written = output->writer->Finish(ResultOf(end), run.tally.totals());
    output->writer.reset();
    const bool toFile = output->path != kStandardOutput;
    if (toFile) output->file.close();
    if (!written || (toFile && output->file.failed())) {
      run.console.PrintWriteFailure(output->path);
      end.outputFailed = true;
    }
  }
}

// A run asked to stop: the report under way is abandoned where it stands,
// the run log ends with the failure line after its last whole line, and
// the status tells the signal. A log that could not be written whole is
// said on the console, and the status still tells the signal.
RunEnd EndInterrupted(RunContext& run, const platform::Interrupted& interrupted) {
  RunEnd end;
  end.kind = RunEnd::Kind::kInterrupted;
  end.signal = interrupted.signal != 0 ? interrupted.signal : run.system.Interruption();
  if (run.log.is_open()) {
    run.logWriter.RunInterrupted();
    end.logFailed = !CloseRunLog(run);
  }
  run.console.PrintInterrupted(end.signal);
  return end;
}

// What /FAIL: asked for and the run found.
unsigned Found(const CommandLine& line, const audit::Totals& totals) {
  unsigned found = 0;
  if ((line.failOn & kFailOnUnplaced) && totals.unplacedFields != 0) found |= kFailOnUnplaced;
  if ((line.failOn & kFailOnErrors) && totals.processingErrors != 0) found |= kFailOnErrors;
  if ((line.failOn & kFailOnEmpty) && totals.totalReports == 0) found |= kFailOnEmpty;
  return found;
}

RunEnd Run(RunContext& run) {
  if (run.commandLine.jsonPath == kStandardOutput) run.console.LinesToStandardError();
  run.console.PrintBeginLines();
  Inputs inputs;
  OpenRunLog(run, inputs);
  for (const ChosenOutput& chosen : ChosenOutputs(run.commandLine)) Open(run, inputs, chosen);

  run.events.On(audit::RunBegun{{run.argc, run.argv, run.system.UtcNow()}});
  const bool scanned = pScanDirectory(run);
  run.events.On(audit::RunEnded{run.tally.totals()});
  RunEnd end;
  if (!CloseRunLog(run)) {
    end.logFailed = true;
    return end;
  }
  run.console.PrintEndLines(!scanned || run.tally.totals().processingErrors != 0);
  run.console.PrintTotals(run.tally.totals());
  end.found = Found(run.commandLine, run.tally.totals());
  return end;
}

}  // namespace

int RunOskaran(int argc, const char* const* argv, platform::System& system, engine::Provider& engines,
               std::ostream& out, std::ostream& err) {
  const std::optional<CommandLine> line = ReadCommandLine(argc, argv);
  if (!line) {
    outputs::ConsoleWriter console(out, err, "");
    // A run asked to stop says so first, as everywhere.
    if (const int signal = system.Interruption(); signal != 0) {
      console.PrintInterrupted(signal);
      return ExitStatus({RunEnd::Kind::kInterrupted, {}, signal});
    }
    // Nothing was audited and no run log was written: the usage, and a
    // status that a calling script cannot read as success.
    audit::ProcessingError error;
    error.number = audit::ErrorNumber::kBadArguments;
    console.On(error);
    return ExitStatus({RunEnd::Kind::kBadCommandLine});
  }
  if (line->request != CommandLine::Request::kRun) {
    outputs::ConsoleWriter console(out, err, line->logName);
    if (line->request == CommandLine::Request::kHelp)
      console.PrintHelp();
    else
      console.PrintVersion();
    return ExitStatus({});
  }

  RunContext run(system, engines, *line, out, err, argc, argv);
  RunEnd end;
  try {
    end = Run(run);
  } catch (const FatalError& fatal) {
    end.kind = RunEnd::Kind::kFatalError;
    end.error = fatal.number;
    end.logFailed = fatal.logFailed;
  } catch (const platform::Interrupted& interrupted) {
    end = EndInterrupted(run, interrupted);
  }
  // The outputs opened say how the run ended, whatever ended it.
  FinishOutputs(run, end);
  return ExitStatus(end);
}

}  // namespace oskaran::run
