#include "run/run_driver.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "platform/memory_limit.h"
#include "run/chosen_outputs.h"
#include "run/directory_scan.h"
#include "run/error_reporter.h"
#include "run/run_context.h"
#include "run/run_end.h"

namespace oskaran::run {

namespace {

// The run's directory, listed once for the check of the run log and the
// outputs and for the scan, and the files the run reads.
struct Inputs {
  std::optional<DirectoryTree> tree;
  std::optional<InputFiles> files;
};

// Whether the scan would read file; a run interrupted meanwhile gives the
// file back untouched.
bool WouldRead(RunContext& run, Inputs& inputs, outputs::LogStream& file) {
  try {
    if (!inputs.tree) inputs.tree = ListDirectory(run);
    if (!inputs.files) inputs.files = ScanInputs(run, *inputs.tree);
  } catch (const platform::Interrupted&) {
    file.Release();
    throw;
  }
  platform::FileId id;
  if (!file.Identity(id)) return false;
  const auto [first, end] = inputs.files->equal_range(id.index);
  for (auto it = first; it != end; ++it) {
    platform::FileId input;
    if (run.system.IdentityOf(it->second, input) && input == id) return true;
  }
  return false;
}

// Error 5 for file (the run log when empty), and why.
[[noreturn]] void NotOpened(RunContext& run, const std::string& file, const std::string& why) {
  audit::ProcessingError error;
  error.number = audit::ErrorNumber::kRunLogNotOpened;
  error.file = file;
  error.reason = why;
  ErrorReporter(run, error);
  throw FatalError{error.number};  // not reached: the error is fatal
}

// Why a run log without a name has none: /OUT: was not given, or a value
// before it swallowed it.
std::string NoLogName(const CommandLine& line) {
  const std::string swallowed = SwallowedOption(line.directory);
  if (swallowed.empty()) return "no run log: /OUT:file is missing or empty";
  return "no run log: the value of /DIR: holds \"" + swallowed +
         "\" after a quote: a backslash just before a closing quote keeps the quote, and the next option joins "
         "the value; write the folder without its trailing backslash";
}

// The log is held before it is emptied: a log that another run holds, or
// that is a file this run would read as a report, is left as it is. It is
// emptied once the outputs are open.
void OpenRunLog(RunContext& run, Inputs& inputs) {
  const std::string& name = run.commandLine.logName;
  if (name.empty()) NotOpened(run, {}, NoLogName(run.commandLine));
  if (!run.log.Acquire(name)) NotOpened(run, {}, name + ": " + run.log.failure());
  if (WouldRead(run, inputs, run.log)) {
    run.log.Release();
    NotOpened(run, {}, name + ": is a file the run reads");
  }
}

// An output refused: the run log, not emptied yet, is given back as it was.
[[noreturn]] void Refused(RunContext& run, const std::string& path, const std::string& why) {
  run.log.Release();
  NotOpened(run, path, path + ": " + why);
}

// An output file is held and checked as the run log is: never the run log
// itself, an output opened before it or a file the run reads. What is
// written goes to a new file beside it, which takes its place at the end.
void Open(RunContext& run, Inputs& inputs, const ChosenOutput& chosen) {
  auto output = std::make_unique<OpenOutput>();
  output->path = chosen.path;
  if (chosen.path == kStandardOutput) {
    // Closed when the program started: what was written would be lost.
    if (run.system.ClosedAtStart().output) Refused(run, chosen.path, "standard output is closed");
    run.console.LinesToStandardError();
    output->writer = chosen.make(run.out);
  } else {
    outputs::LogStream& file = output->file;
    const std::string& path = chosen.path;
    const bool held = file.Acquire(path);
    // What the run holds already, which a second hold of it is refused.
    platform::FileId id, other;
    const bool known = held ? file.Identity(id) : run.system.IdentityOf(path, id);
    const auto is = [&](const outputs::LogStream& opened) { return known && opened.Identity(other) && other == id; };
    std::string refused;
    if (is(run.log)) refused = "is the run log";
    for (const auto& before : run.outputs)
      if (refused.empty() && is(before->file)) refused = "is another output of the run";
    if (!held) Refused(run, path, refused.empty() ? file.failure() : refused);
    if (refused.empty() && WouldRead(run, inputs, file)) refused = "is a file the run reads";
    if (!refused.empty()) {
      file.Release();
      Refused(run, path, refused);
    }
    file.WriteAside();
    output->writer = chosen.make(file);
  }
  run.events.Add(*output->writer);
  run.outputs.push_back(std::move(output));
}

// Whether a run that ended so replaces the old output files with what it
// wrote: not after an interruption, a refused output or a run log that
// failed, which leave them as they were (the outputs it created hold what
// it wrote).
bool KeepsOutputs(const RunEnd& end) {
  if (end.kind == RunEnd::Kind::kInterrupted || end.logFailed) return false;
  return end.kind != RunEnd::Kind::kFatalError || end.error != audit::ErrorNumber::kRunLogNotOpened;
}

// Ends each output with how the run ended; a failed write is said on the
// console and makes the run's end a failure for the outputs after it.
void FinishOutputs(RunContext& run, RunEnd& end) {
  const bool keep = KeepsOutputs(end);
  for (const auto& output : run.outputs) {
    const bool written = output->writer->Finish(ResultOf(end), run.tally.totals());
    output->writer.reset();
    const bool toFile = output->path != kStandardOutput;
    if (toFile && !keep && output->file.writtenAside() && !output->file.created()) {
      output->file.Release();
      continue;
    }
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

// What the run found, as /FAIL: counts it: with a baseline, what it found
// anew.
struct Found {
  std::int32_t unplaced = 0;
  std::int32_t errors = 0;
  std::int32_t reports = 0;
  bool anew = false;
};

Found FoundBy(const RunContext& run) {
  const audit::Totals& totals = run.tally.totals();
  if (!run.againstBaseline) return {totals.unplacedFields, totals.processingErrors, totals.totalReports, false};
  return {run.againstBaseline->newUnplaced(), run.againstBaseline->newErrors(), totals.totalReports, true};
}

// The run's worker threads: as many as the audit of its reports may use,
// the most that any engine it may read them with serves (/JOBS: sets them
// for such an engine), which the scan's lookups share. None where the
// audit has none: everything then runs on the run's thread. Under a limit
// on the process's memory, the default is one worker for each 64 MiB the
// limit leaves (a thread's stack alone maps 8), at least one.
unsigned WorkerThreads(const RunContext& run) {
  unsigned workers = run.engines.AuditWorkers();
  if (const engine::Provider* native = run.engines.NativeEngine())
    workers = std::max(workers, native->AuditWorkers());
  if (run.commandLine.jobs && workers != 0) return *run.commandLine.jobs;
  constexpr std::uint64_t kPerWorker = std::uint64_t{64} << 20;
  if (const std::optional<std::uint64_t> left = platform::MemoryLeft(); left && workers > 1)
    workers = static_cast<unsigned>(std::clamp<std::uint64_t>(*left / kPerWorker, 1, workers));
  return workers;
}

// What /FAIL: asked for and the run found.
unsigned FailOnFound(const CommandLine& line, const Found& found) {
  unsigned failOn = 0;
  if ((line.failOn & kFailOnUnplaced) && found.unplaced != 0) failOn |= kFailOnUnplaced;
  if ((line.failOn & kFailOnErrors) && found.errors != 0) failOn |= kFailOnErrors;
  if ((line.failOn & kFailOnEmpty) && found.reports == 0) failOn |= kFailOnEmpty;
  return failOn;
}

// What a run that /FAIL: fails found: "13 unplaced fields (/FAIL:UNPLACED)".
std::string Failing(unsigned failOn, const Found& found) {
  std::string why;
  const auto add = [&](unsigned what, const std::string& text) {
    if (failOn & what) why += (why.empty() ? "" : ", ") + text;
  };
  const std::string anew = found.anew ? "new " : "";
  add(kFailOnUnplaced, std::to_string(found.unplaced) + " " + anew + "unplaced fields (/FAIL:UNPLACED)");
  add(kFailOnErrors, std::to_string(found.errors) + " " + anew + "processing errors (/FAIL:ERRORS)");
  add(kFailOnEmpty, "no report file audited (/FAIL:EMPTY)");
  return why;
}

// The run up to its end. Its last console lines wait for the outputs
// (PrintEnd): errors tells whether it met processing errors or audited no
// file.
RunEnd Run(RunContext& run, bool& errors) {
  if (run.commandLine.jsonPath == kStandardOutput || run.commandLine.usedPath == kStandardOutput)
    run.console.LinesToStandardError();
  run.executor.emplace(WorkerThreads(run));
  run.console.PrintBeginLines();
  Inputs inputs;
  OpenRunLog(run, inputs);
  const outputs::BaselineTracker* baseline = run.againstBaseline ? &*run.againstBaseline : nullptr;
  try {
    // A run without workers keeps to its own thread, its outputs too.
    for (const ChosenOutput& chosen : ChosenOutputs(run.commandLine, baseline, run.executor->threads() != 0))
      Open(run, inputs, chosen);
  } catch (const platform::Interrupted&) {
    run.log.Empty();  // to end with the failure line alone, as a run stopped after it opened
    throw;
  }
  // Only now: an output that cannot be opened leaves the previous log.
  run.log.Empty();
  // Before any application is made: an output that lists uses has the
  // engine read them; the audit alone reads nothing more.
  if (run.events.WantsWhereUsed()) run.engines.ReadWhereUsed();

  run.events.On(audit::RunBegun{{run.argc, run.argv, run.system.UtcNow()}});
  if (!inputs.tree) inputs.tree = ListDirectory(run);
  const bool scanned = pScanDirectory(run, *inputs.tree);
  run.events.On(audit::RunEnded{run.tally.totals()});
  RunEnd end;
  if (!CloseRunLog(run)) {
    end.logFailed = true;
    return end;
  }
  errors = !scanned || run.tally.totals().processingErrors != 0;
  end.found = FailOnFound(run.commandLine, FoundBy(run));
  return end;
}

// The last console lines of a run that reached its end with its log and
// outputs written whole.
void PrintEnd(RunContext& run, const RunEnd& end, bool errors) {
  run.console.PrintEndLines(errors);
  run.console.PrintTotals(run.tally.totals());
  if (run.againstBaseline) {
    const outputs::BaselineTracker& against = *run.againstBaseline;
    run.console.PrintAgainstBaseline(against.newUnplaced() + against.newErrors(), against.unchanged(),
                                     static_cast<std::int32_t>(against.Absent().size()));
  }
  if (end.found != 0) run.console.PrintFailing(Failing(end.found, FoundBy(run)));
}

}  // namespace

int RunOskaran(int argc, const char* const* argv, platform::System& system, engine::Provider& engines,
               std::ostream& out, std::ostream& err) {
  std::string why;
  const std::optional<CommandLine> line = ReadCommandLine(argc, argv, &why);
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
    error.reason = why;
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
  if (!line->baselinePath.empty()) {
    // Read before anything is written: a baseline the run cannot use
    // leaves every file as it was.
    std::string why;
    run.baseline = outputs::Baseline::Load(system, line->baselinePath, why);
    if (!run.baseline) {
      run.console.PrintBaselineRefused(line->baselinePath, why);
      return ExitStatus({RunEnd::Kind::kBadBaseline});
    }
    run.againstBaseline.emplace(*run.baseline);
    run.events.Add(*run.againstBaseline);
  }
  RunEnd end;
  bool errors = false;
  try {
    end = Run(run, errors);
  } catch (const FatalError& fatal) {
    end.kind = RunEnd::Kind::kFatalError;
    end.error = fatal.number;
    end.logFailed = fatal.logFailed;
  } catch (const platform::Interrupted& interrupted) {
    end = EndInterrupted(run, interrupted);
  }
  // The outputs opened say how the run ended, whatever ended it; only then
  // does the console say it, so that a run whose output failed is never
  // told a success.
  FinishOutputs(run, end);
  if (end.kind == RunEnd::Kind::kReachedItsEnd && !end.logFailed && !end.outputFailed) PrintEnd(run, end, errors);
  return ExitStatus(end);
}

}  // namespace oskaran::run
