// Everything one run uses, made by the driver and handed to the stages that
// need it: the system and the engine it runs on, what the command line
// said, the run log, the console, and the listeners that the audit's
// events go to (the run log, the console, then the tally of the totals).
#pragma once

#include <ostream>

#include "audit/listener.h"
#include "engine/provider.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "run/console.h"
#include "run/log_stream.h"
#include "run/run_log.h"

namespace oskaran::run {

struct RunContext {
  RunContext(platform::System& system, engine::Provider& engines, std::ostream& consoleStream, int argc,
             const char* const* argv)
      : system(system), engines(engines), argc(argc), argv(argv), logWriter(log), console(consoleStream, commandLine.logName) {
    events.Add(logWriter);
    events.Add(console);
    events.Add(tally);
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::System& system;
  engine::Provider& engines;
  int argc;
  const char* const* argv;
  CommandLine commandLine;
  LogStream log;
  RunLogWriter logWriter;
  ConsoleWriter console;
  audit::Tally tally;
  audit::Listeners events;
};

}  // namespace oskaran::run
