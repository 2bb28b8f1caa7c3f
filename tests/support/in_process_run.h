// The audit run in this process with the engine of the POSIX build, as the
// program runs it, so that a test can set the engine's seams first.
#pragma once

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "platform/posix_controls.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "run_fixture.h"

namespace oskaran::testing {

struct InProcessRun {
  int status = -1;
  std::string console;
  std::string log;  // line 2 (the command) and the date and time masked
};

// Runs "oskaran /DIR:reports /OUT:<workDir>/out.log"; nativeReading is the
// engine's test seam.
inline InProcessRun RunInProcess(const std::filesystem::path& reports, const std::filesystem::path& workDir,
                                 bool nativeReading = true) {
  platform::posix::ResetControls();
  files::RegisterDumpEngine();
  files::SetNativeReading(nativeReading);
  std::ostringstream console;
  run::Console = &console;
  const std::string dirArg = "/DIR:" + reports.string();
  const std::string outArg = "/OUT:" + (workDir / "out.log").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  InProcessRun result;
  result.status = run::RunOskaran(3, arguments);
  run::Console = &std::cout;
  files::SetNativeReading(true);
  platform::posix::ResetControls();
  result.console = console.str();
  std::string log = ReadFile(workDir / "out.log");
  const std::size_t begin = log.find('\n') + 1;
  const std::size_t end = log.find('\n', begin);
  if (begin != 0 && end != std::string::npos) log.replace(begin, end - begin, "Commande            : <command line>");
  result.log = MaskDateAndTime(log);
  return result;
}

}  // namespace oskaran::testing
