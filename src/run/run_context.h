// Everything one run uses, made by the driver and handed to the stages that
// need it: the system and the engine it runs on, what the command line
// said, the run log, the console, the machine-readable outputs asked for,
// and the listeners that the audit's events go to (the run log, the
// console, the tally of the totals, then the outputs).
#pragma once

#include <memory>
#include <optional>
#include <ostream>

#include "audit/listener.h"
#include "engine/provider.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "run/console.h"
#include "run/json_findings.h"
#include "run/log_stream.h"
#include "run/run_log.h"
#include "run/sarif_findings.h"

namespace oskaran::run {

// A machine-readable output: its file (unless standard output) and its
// writer.
template <class Writer>
struct Output {
  std::string path;
  LogStream file;
  std::optional<Writer> writer;
};

struct RunContext {
  RunContext(platform::System& system, engine::Provider& engines, std::ostream& out, std::ostream& err, int argc,
             const char* const* argv)
      : system(system),
        engines(engines),
        out(out),
        argc(argc),
        argv(argv),
        logWriter(log),
        console(out, err, commandLine.logName) {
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
  LogStream log;
  RunLogWriter logWriter;
  ConsoleWriter console;
  audit::Tally tally;
  Output<JsonFindings> json;
  Output<SarifFindings> sarif;
  audit::Listeners events;
};

}  // namespace oskaran::run
