#include "run/command_line.h"

#include <cstring>
#include <string_view>

#include "util/ascii.h"

namespace oskaran::run {

namespace {

constexpr auto SameIgnoringCase = util::EqualsIgnoringAsciiCase;

bool StartsWithKeyword(const std::string& argument, const char* keyword) {
  return argument.size() >= 4 && SameIgnoringCase(std::string_view(argument).substr(0, 4), keyword);
}

// A value past its bound is refused, not cut: the first characters of a
// path can name another file or folder, one that a run would empty.
bool TakeValue(const std::string& argument, std::string& value) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string::npos || argument.size() - colon - 1 > kMaxValueLength) return false;
  value = argument.substr(colon + 1);
  return true;
}

// "UNPLACED,ERRORS": each word once or more, in any case and order.
bool TakeFailOn(std::string_view words, unsigned& failOn) {
  if (words.empty()) return false;
  while (true) {
    const std::size_t comma = words.find(',');
    const std::string_view word = words.substr(0, comma);
    if (SameIgnoringCase(word, "UNPLACED"))
      failOn |= kFailOnUnplaced;
    else if (SameIgnoringCase(word, "ERRORS"))
      failOn |= kFailOnErrors;
    else if (SameIgnoringCase(word, "EMPTY"))
      failOn |= kFailOnEmpty;
    else
      return false;
    if (comma == std::string_view::npos) return true;
    words.remove_prefix(comma + 1);
  }
}

bool TakeEngine(std::string_view word, EngineChoice& engine) {
  if (SameIgnoringCase(word, "RUNTIME"))
    engine = EngineChoice::kRuntime;
  else if (SameIgnoringCase(word, "NATIVE"))
    engine = EngineChoice::kNative;
  else
    return false;
  return true;
}

// "0" to kMaxJobs, in decimal digits alone.
bool TakeJobs(std::string_view digits, std::optional<unsigned>& jobs) {
  if (digits.empty() || digits.size() > 2) return false;
  unsigned n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > kMaxJobs) return false;
  jobs = n;
  return true;
}

}  // namespace

std::optional<CommandLine> ReadCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string argument(argv[i], strnlen(argv[i], kMaxArgumentLength));
    if (SameIgnoringCase(argument, "--help") || SameIgnoringCase(argument, "-h") || argument == "/?") {
      line.request = CommandLine::Request::kHelp;
      return line;
    }
    if (SameIgnoringCase(argument, "--version")) {
      line.request = CommandLine::Request::kVersion;
      return line;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string argument(argv[i], strnlen(argv[i], kMaxArgumentLength));
    const std::string_view keyword = std::string_view(argument).substr(0, argument.find(':'));
    std::string value;
    bool taken = false;
    if (StartsWithKeyword(argument, "/DIR")) {
      taken = TakeValue(argument, line.directory);
    } else if (StartsWithKeyword(argument, "/OUT")) {
      taken = TakeValue(argument, line.logName);
    } else if (SameIgnoringCase(argument, "/RECURSE")) {
      taken = line.recurse = true;
    } else if (SameIgnoringCase(keyword, "/FAIL")) {
      taken = TakeValue(argument, value) && TakeFailOn(value, line.failOn);
    } else if (SameIgnoringCase(keyword, "/JSON")) {
      taken = TakeValue(argument, line.jsonPath) && !line.jsonPath.empty();
    } else if (SameIgnoringCase(keyword, "/ENGINE")) {
      taken = TakeValue(argument, value) && TakeEngine(value, line.engine);
    } else if (SameIgnoringCase(keyword, "/JOBS")) {
      taken = TakeValue(argument, value) && TakeJobs(value, line.jobs);
    } else if (SameIgnoringCase(keyword, "/SARIF")) {
      taken = TakeValue(argument, line.sarifPath) && !line.sarifPath.empty() && line.sarifPath != kStandardOutput;
    }
    if (!taken) return std::nullopt;
  }
  if (!line.jsonPath.empty() && line.jsonPath == line.sarifPath) return std::nullopt;
  return line;
}

}  // namespace oskaran::run
