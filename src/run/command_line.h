// The command line: "Oskaran /DIR:DirName /OUT:OutputFileName [options]".
// /DIR and /OUT are matched on their first four characters without regard
// to case; every other option is matched whole, also without regard to
// case, and none starts with /DIR or /OUT. A value is what follows the
// first colon. An argument is examined in its first kMaxArgumentLength
// characters; a value longer than kMaxValueLength makes the command line
// bad.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oskaran::run {

inline constexpr std::size_t kMaxValueLength = 260;
inline constexpr std::size_t kMaxArgumentLength = 1024;

// What /FAIL: asks a run that reached its end to fail for; each adds its
// value to kFailureStatusBase in the exit status (run_end.h).
enum FailOn : unsigned {
  kFailOnUnplaced = 1,  // UNPLACED: unplaced fields were found
  kFailOnErrors = 2,    // ERRORS: processing errors were met
  kFailOnEmpty = 4,     // EMPTY: no report file was audited
};

// The path that sends a machine-readable output to standard output.
inline constexpr const char* kStandardOutput = "-";

// /ENGINE: which engine reads the reports where there is a choice (the
// Windows build): by default the runtime, or the tool's own reading when
// the runtime cannot be created.
enum class EngineChoice { kDefault, kRuntime, kNative };

struct CommandLine {
  enum class Request { kRun, kHelp, kVersion };
  Request request = Request::kRun;
  std::string directory;  // the /DIR: value
  std::string logName;    // the /OUT: value
  unsigned failOn = 0;    // FailOn values
  std::string jsonPath;   // /JSON:, or empty
  std::string usedPath;   // /USED:, or empty
  std::string sarifPath;  // /SARIF:, or empty
  std::string baselinePath;  // /BASELINE:, or empty
  bool recurse = false;   // /RECURSE
  EngineChoice engine = EngineChoice::kDefault;  // /ENGINE:RUNTIME or /ENGINE:NATIVE
  std::optional<unsigned> jobs;  // /JOBS:N, at most kMaxJobs: the worker threads that walk report files
};

// More threads than that gain nothing: files are handed over one by one.
inline constexpr unsigned kMaxJobs = 64;

// Nothing when the command line is bad: no argument, an unknown one, a
// value missing or too long, a /FAIL: word, an /ENGINE: value or a /JOBS:
// number it does not know. --help, -h, /? and --version ask for help or the
// version whatever else stands there.
// why, when given, says what is wrong with a bad one: the argument at
// fault and the reason.
std::optional<CommandLine> ReadCommandLine(int argc, const char* const* argv, std::string* why = nullptr);

// The option that a value seems to have swallowed (a quote, blanks, then
// an option: what Windows leaves of a quoted value that ends in a
// backslash), or empty.
std::string SwallowedOption(std::string_view value);

}  // namespace oskaran::run
