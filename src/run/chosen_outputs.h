// The machine-readable outputs the command line asks for, in the order
// they are opened: each its path and how to make its writer over a stream.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/baseline.h"
#include "outputs/output.h"
#include "run/command_line.h"

namespace oskaran::run {

struct ChosenOutput {
  std::string path;  // kStandardOutput for standard output
  std::function<std::unique_ptr<outputs::Output>(std::ostream&)> make;
};

// baseline: the run's findings against /BASELINE:, or none; ownThreads:
// the JSON and SARIF writers may each build on a thread of their own (the
// run has threads besides its own).
std::vector<ChosenOutput> ChosenOutputs(const CommandLine& line, const outputs::BaselineTracker* baseline,
                                        bool ownThreads);

}  // namespace oskaran::run
