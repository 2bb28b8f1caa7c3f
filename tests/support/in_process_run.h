// The audit run in this process with the engine of the POSIX build, as the
// program runs it, with the engine's options a test chooses.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "platform/system.h"
#include "run/run_driver.h"
#include "run_fixture.h"

namespace oskaran::testing {

struct InProcessRun {
  int status = -1;
  std::string console;  // standard output
  std::string errors;   // standard error
  std::string log;  // line 2 (the command) and the date and time masked
};

// Runs "oskaran /DIR:reports /OUT:<workDir>/out.log".
inline InProcessRun RunInProcess(const std::filesystem::path& reports, const std::filesystem::path& workDir,
                                 files::FileEngineOptions options = {}) {
  platform::System system;
  files::FileEngine engines(options);
  std::ostringstream console, errors;
  const std::string dirArg = "/DIR:" + reports.string();
  const std::string outArg = "/OUT:" + (workDir / "out.log").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  InProcessRun result;
  result.status = run::RunOskaran(3, arguments, system, engines, console, errors);
  result.console = console.str();
  result.errors = errors.str();
  std::string log = ReadFile(workDir / "out.log");
  const std::size_t begin = log.find('\n') + 1;
  const std::size_t end = log.find('\n', begin);
  if (begin != 0 && end != std::string::npos) log.replace(begin, end - begin, "Commande            : <command line>");
  result.log = MaskDateAndTime(log);
  return result;
}

// Native reading off: compound files passed over, only dumps read.
inline files::FileEngineOptions DumpsOnly() {
  files::FileEngineOptions options;
  options.nativeReading = false;
  return options;
}

}  // namespace oskaran::testing
