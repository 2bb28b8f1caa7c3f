// Everything one run uses, made by the driver from the parsed command line
// and handed to the stages that need it: the system and the engine it
// runs on, what the command line said, the run log, the console, the
// outputs the command line chose, and the listeners that the audit's
// events go to (the check for an interruption, the run log, the console,
// the tally of the totals, then the outputs).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audit/listener.h"
#include "engine/provider.h"
#include "outputs/baseline.h"
#include "outputs/console.h"
#include "outputs/log_stream.h"
#include "outputs/output.h"
#include "outputs/run_log.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "util/ordered_executor.h"

namespace oskaran::run {

// The first of the run's listeners: once the run is asked to stop, no
// event reaches the others. It throws platform::Interrupted, which the
// audit lets through, and the driver ends the run where it stands.
class InterruptCheck final : public audit::Listener {
 public:
  explicit InterruptCheck(platform::System& system) : system_(system) {}

  void On(const audit::Event&) override { platform::StopIfInterrupted(system_); }

 private:
  platform::System& system_;
};

// An output the run opened: its path (kStandardOutput for standard
// output), its file otherwise, and its writer.
struct OpenOutput {
  std::string path;
  outputs::LogStream file;
  std::unique_ptr<outputs::Output> writer;
};

struct RunContext {
  RunContext(platform::System& system, engine::Provider& engines, const CommandLine& line, std::ostream& out,
             std::ostream& err, int argc, const char* const* argv)
      : system(system),
        engines(engines),
        commandLine(line),
        out(out),
        argc(argc),
        argv(argv),
        interruptCheck(system),
        logWriter(log),
        console(out, err, line.logName) {
    events.Add(interruptCheck);
    events.Add(logWriter);
    events.Add(console);
    events.Add(tally);
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::System& system;
  engine::Provider& engines;
  const CommandLine& commandLine;
  std::ostream& out;  // standard output
  int argc;
  const char* const* argv;
  InterruptCheck interruptCheck;
  outputs::LogStream log;
  outputs::RunLogWriter logWriter;
  outputs::ConsoleWriter console;
  audit::Tally tally;
  // /BASELINE:, and this run's findings against it.
  std::optional<outputs::Baseline> baseline;
  std::optional<outputs::BaselineTracker> againstBaseline;
  // The run's one pool of worker threads, made once the command line is
  // read: the audit's walks and the scan's lookups share it.
  std::optional<util::Executor> executor;
  std::vector<std::unique_ptr<OpenOutput>> outputs;  // in the order chosen
  audit::Listeners events;
};

}  // namespace oskaran::run
