// Runs the whole tool in this process against the test engine, in a fresh
// working directory, and hands back exit status, console output and the
// run log with its date and time masked. Every test ends by checking that
// no engine object is left alive, that every operation came in its exact
// form, and that COM was closed as often as it was opened.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"
#include "test_engine.h"
#include "test_system.h"

namespace oskaran::testing {

struct RunResult {
  int status = -1;
  std::string console;  // standard output
  std::string errors;   // standard error
  std::string log;  // masked; empty when no run log was written
  bool logExists = false;
};

// Lines 3 and 4 (date and time) replaced by placeholders, after checking
// their shape.
std::string MaskDateAndTime(const std::string& log);
// A golden file of tests/golden.
std::string Golden(const std::string& name);
// The lines of the run log between the list title and the footer.
std::string BodyOf(const std::string& log);
// The three counters of the footer, as "errors unplaced invalid/total".
std::string TotalsOf(const std::string& log);

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Empty files under reports/ (the engine serves them by name).
  void AddFiles(std::initializer_list<const char*> names);
  // Runs "Oskaran" with these arguments, on engines (by default the
  // fixture's engine) and on a system (by default the fixture's).
  RunResult Run(std::vector<std::string> arguments, engine::Provider* engines = nullptr,
                platform::System* on = nullptr);
  // Runs "Oskaran /DIR:reports /OUT:out.log".
  RunResult RunOnReports(engine::Provider* engines = nullptr) {
    return Run({"/DIR:reports", "/OUT:out.log"}, engines);
  }

  TestEngine engine;
  TestSystem system;

 private:
  std::filesystem::path previous_;
  std::optional<TempDir> directory_;
};

}  // namespace oskaran::testing
