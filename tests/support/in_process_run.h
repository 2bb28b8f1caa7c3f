// The audit run in this process with the engine of the POSIX build, as the
// program runs it, with the engine's options a test chooses.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// Runs "oskaran /DIR:reports /OUT:<workDir>/out.log" and the extra
// arguments, on engines (by default the POSIX build's with options) and
// system (by default the real one).
inline InProcessRun RunInProcess(const std::filesystem::path& reports, const std::filesystem::path& workDir,
                                 files::FileEngineOptions options = {}, const std::vector<std::string>& extra = {},
                                 engine::Provider* engines = nullptr, platform::System* system = nullptr) {
  platform::System realSystem;
  files::FileEngine fileEngine(system ? *system : realSystem, options);
  std::ostringstream console, errors;
  std::vector<std::string> texts = {"oskaran", "/DIR:" + reports.string(), "/OUT:" + (workDir / "out.log").string()};
  texts.insert(texts.end(), extra.begin(), extra.end());
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  arguments.push_back(nullptr);
  InProcessRun result;
  result.status = run::RunOskaran(static_cast<int>(texts.size()), arguments.data(), system ? *system : realSystem,
                                  engines ? *engines : fileEngine, console, errors);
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
