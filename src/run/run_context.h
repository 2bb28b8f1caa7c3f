// Everything one run uses, made by the driver and handed to the stages that
// need it: the system and the engine it runs on, what the command line
// said, the run log, the console, the machine-readable outputs asked for,
// and the listeners that the audit's events go to (the check for an
// interruption, the run log, the console, the tally of the totals, then
// the outputs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "audit/listener.h"
#include "engine/provider.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "outputs/console.h"
#include "outputs/json_findings.h"
#include "outputs/log_stream.h"
#include "outputs/run_log.h"
#include "outputs/sarif_findings.h"
#include "util/ordered_executor.h"

namespace oskaran::run {

// A machine-readable output: its file (unless standard output) and its
// writer.
template <class Writer>
struct Output {
  std::string path;
  outputs::LogStream file;
  std::optional<Writer> writer;
};

// The first of the run's listeners: once the run is asked to stop, no
// event reaches the others. It throws platform::Interrupted, which the
// audit lets through, and the driver ends the run where it stands.
class InterruptCheck final : public audit::Listener {
 public:
  explicit InterruptCheck(platform::System& system) : system_(system) {}

  void RunBegun(const audit::RunHeader&) override { Check(); }
  void ReportsBegun() override { Check(); }
  void ReportFileBegun(std::string_view, std::string_view) override { Check(); }
  void ReportBegun(std::string_view, bool) override { Check(); }
  void UnplacedField(std::string_view, const audit::Context&) override { Check(); }
  void ReportEnded(std::int32_t) override { Check(); }
  void ReportFileEnded(std::int32_t, bool) override { Check(); }
  void Error(const audit::ProcessingError&) override { Check(); }
  void RunEnded(const audit::Totals&) override { Check(); }

 private:
  void Check() { platform::StopIfInterrupted(system_); }
  platform::System& system_;
};

struct RunContext {
  RunContext(platform::System& system, engine::Provider& engines, std::ostream& out, std::ostream& err, int argc,
             const char* const* argv)
      : system(system),
        engines(engines),
        out(out),
        argc(argc),
        argv(argv),
        interruptCheck(system),
        logWriter(log),
        console(out, err, commandLine.logName) {
    events.Add(interruptCheck);
    events.Add(logWriter);
    events.Add(console);
    events.Add(tally);
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::System& system;
  engine::Provider& engines;
  std::ostream& out;  // standard output
  int argc;
  const char* const* argv;
  CommandLine commandLine;
  InterruptCheck interruptCheck;
  outputs::LogStream log;
  outputs::RunLogWriter logWriter;
  outputs::ConsoleWriter console;
  audit::Tally tally;
  // The run's one pool of worker threads, made once the command line is
  // read: the audit's walks and the scan's lookups share it.
  std::optional<util::Executor> executor;
  Output<outputs::JsonFindings> json;
  Output<outputs::SarifFindings> sarif;
  audit::Listeners events;
};

}  // namespace oskaran::run
