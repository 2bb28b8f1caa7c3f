/*
 * Turns the program's arguments into a CommandLine, or into one reason why they are refused. A
 * first pass looks only for a request for help or the version; a second splits each argument at
 * its first colon, picks the option and has small parsers read words, an engine or a job count.
 * The first fault ends the reading, and checks between options come last, once their values are
 * known. A separate search finds an option caught inside another's value.
 */
#include "run/command_line.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "util/ascii.h"

namespace oskaran::run {

namespace {

constexpr auto SameIgnoringCase = util::EqualsIgnoringAsciiCase;

bool StartsWithKeyword(const std::string& argument, const char* keyword) {
  return argument.size() >= 4 && SameIgnoringCase(std::string_view(argument).substr(0, 4), keyword);
}

// "UNPLACED,ERRORS": each word once or more, in any case and order.
bool TakeFailOn(std::string_view words, unsigned& failOn) {
  if (words.empty()) return false;
  while (true) {
    const std::size_t comma = words.find(',');
    // Without a comma, substr takes all that is left. A trailing comma, as in "ERRORS,", leaves an
    // empty last word, which matches nothing and refuses the list.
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
  // Two digits at most keep n to 99, so it cannot overflow before the test against kMaxJobs: "64"
  // passes, "65" does not, and "007" is refused for its length.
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

namespace {

// "the value of /FAIL:" and the like, for the reasons below.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// The options that take no value, and those that do, for the reasons and
// the hints below.
constexpr std::string_view kValueOptions[] = {"/DIR",   "/OUT",  "/FAIL",    "/JSON",    "/USED",
                                              "/SARIF", "/ENGINE", "/JOBS", "/BASELINE"};

// Why an argument that no option takes is refused, with the option it may
// have meant: "--recurse" and "-json:x" for /RECURSE and /JSON:x.
std::string UnknownOption(const std::string& argument, std::string_view keyword) {
  std::string why = "unknown option " + Quoted(argument);
  std::string_view bare = keyword;
  while (!bare.empty() && (bare.front() == '-' || bare.front() == '/')) bare.remove_prefix(1);
  // A shorter bare means that a dash or slash was dropped: "--json:x" has the keyword "--json" and
  // the bare "json", which equals /JSON without its slash. A plain "json" gets the general list
  // instead.
  if (!bare.empty() && bare.size() != keyword.size()) {
    const auto meant = [&](std::string_view option) { return SameIgnoringCase(option.substr(1), bare); };
    if (meant("/RECURSE")) return why + " (options begin with a slash: /RECURSE)";
    for (const std::string_view option : kValueOptions)
      if (meant(option)) return why + " (options begin with a slash: " + std::string(option) + ":...)";
  }
  return why + "; the options are /DIR:, /OUT:, /FAIL:, /JSON:, /SARIF:, /BASELINE:, /RECURSE, /ENGINE:, /JOBS:, "
               "--help and --version";
}

}  // namespace

std::optional<CommandLine> ReadCommandLine(int argc, const char* const* argv, std::string* why) {
  const auto refuse = [why](std::string reason) -> std::optional<CommandLine> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (argc <= 1) return refuse("no argument: /DIR:folder and /OUT:file are needed");
  CommandLine line;
  // This pass goes over the arguments before any is judged, so "/FOO --help" still gives help. The
  // first such request found wins, and the other fields keep their defaults.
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
    // The cut cannot make an overlong /OUT: value pass: an argument of 2000 characters keeps 1024,
    // which leaves 1019 for the value, still past kMaxValueLength.
    const std::string argument(argv[i], strnlen(argv[i], kMaxArgumentLength));
    // The first colon splits, so /OUT:C:\x.log keeps "C:\x.log" as its value. Without a colon,
    // keyword is the whole argument.
    const std::size_t colon = argument.find(':');
    const std::string_view keyword = std::string_view(argument).substr(0, colon);
    // What every option with a value checks first: a colon, and a value
    // within its bound. A value past its bound is refused, not cut: the
    // first characters of a path can name another file or folder, one that
    // a run would empty.
    const auto valueOf = [&](std::string_view option, std::string& value) -> std::optional<std::string> {
      if (colon == std::string::npos)
        return std::string(option) + " needs a value: " + std::string(option) + ":...";
      if (argument.size() - colon - 1 > kMaxValueLength)
        return "the value of " + std::string(option) + ": is longer than " + std::to_string(kMaxValueLength) +
               " characters";
      value = argument.substr(colon + 1);
      return std::nullopt;
    };
    std::string value;
    std::optional<std::string> bad;
    // These two tests look at the first four characters of the argument, not at the keyword, so
    // /DIRECTORY:x is taken as /DIR. They come first: a new option starting with /DIR or /OUT
    // would never reach a branch below them.
    if (StartsWithKeyword(argument, "/DIR")) {
      bad = valueOf("/DIR", line.directory);
    } else if (StartsWithKeyword(argument, "/OUT")) {
      bad = valueOf("/OUT", line.logName);
    } else if (SameIgnoringCase(keyword, "/RECURSE")) {
      if (colon != std::string::npos) bad = "/RECURSE takes no value";
      line.recurse = true;
    } else if (SameIgnoringCase(keyword, "/FAIL")) {
      bad = valueOf("/FAIL", value);
      // The words add bits to failOn: UNPLACED,EMPTY gives 1 | 4 = 5. A second /FAIL: adds to the
      // first, where a repeated /ENGINE: or /JOBS: replaces it.
      if (!bad && !TakeFailOn(value, line.failOn))
        bad = "the value of /FAIL: " + Quoted(value) +
              " is not a comma-separated list of UNPLACED, ERRORS and EMPTY";
    } else if (SameIgnoringCase(keyword, "/JSON")) {
      bad = valueOf("/JSON", line.jsonPath);
      if (!bad && line.jsonPath.empty()) bad = "/JSON: needs a file name (- for standard output)";
    } else if (SameIgnoringCase(keyword, "/USED")) {
      bad = valueOf("/USED", line.usedPath);
      if (!bad && line.usedPath.empty()) bad = "/USED: needs a file name (- for standard output)";
    } else if (SameIgnoringCase(keyword, "/ENGINE")) {
      bad = valueOf("/ENGINE", value);
      if (!bad && !TakeEngine(value, line.engine))
        bad = "the value of /ENGINE: " + Quoted(value) + " is neither RUNTIME nor NATIVE";
    } else if (SameIgnoringCase(keyword, "/JOBS")) {
      bad = valueOf("/JOBS", value);
      if (!bad && !TakeJobs(value, line.jobs))
        bad = "the value of /JOBS: " + Quoted(value) + " is not a number from 0 to " + std::to_string(kMaxJobs);
    } else if (SameIgnoringCase(keyword, "/SARIF")) {
      bad = valueOf("/SARIF", line.sarifPath);
      if (!bad && line.sarifPath.empty()) bad = "/SARIF: needs a file name";
      if (!bad && line.sarifPath == kStandardOutput) bad = "/SARIF: cannot go to standard output";
    } else if (SameIgnoringCase(keyword, "/BASELINE")) {
      bad = valueOf("/BASELINE", line.baselinePath);
      if (!bad && line.baselinePath.empty()) bad = "/BASELINE: needs a file name (the /JSON: document of a run)";
    } else {
      bad = UnknownOption(argument, keyword);
    }
    // line may be partly filled by now, but it is dropped with the refusal, so the branches above
    // need not undo what they wrote.
    if (bad) return refuse(std::move(*bad));
  }
  if (!line.jsonPath.empty() && line.jsonPath == line.sarifPath)
    return refuse("/JSON: and /SARIF: name the same file " + Quoted(line.jsonPath));
  // This also refuses /JSON:- with /USED:-, which would mix two outputs on standard output. Naming
  // one partner is enough, since equal /JSON: and /SARIF: paths were refused above.
  if (!line.usedPath.empty() && (line.usedPath == line.jsonPath || line.usedPath == line.sarifPath))
    return refuse(std::string(line.usedPath == line.jsonPath ? "/JSON:" : "/SARIF:") + " and /USED: name the same file " +
                  Quoted(line.usedPath));
  return line;
}

std::string SwallowedOption(std::string_view value) {
  // A value ending in a backslash before its closing quote keeps the quote
  // and what follows: /DIR:"C:\My Reports\" /OUT:x.log is one argument.
  for (std::size_t quote = value.find('"'); quote != std::string_view::npos; quote = value.find('"', quote + 1)) {
    std::size_t at = quote + 1;
    while (at < value.size() && value[at] == ' ') ++at;
    // An option counts only after a quote, at least one blank and a slash. In C:\My Reports"
    // /OUT:x.log the scan skips to the slash and returns /OUT:x.log; a quote followed by anything
    // else sends the search on to the next quote.
    if (at == quote + 1 || at >= value.size() || value[at] != '/') continue;
    const std::string_view rest = value.substr(at);
    if (StartsWithKeyword(std::string(rest.substr(0, 4)), "/DIR") ||
        StartsWithKeyword(std::string(rest.substr(0, 4)), "/OUT") || SameIgnoringCase(rest.substr(0, 8), "/RECURSE"))
      return std::string(rest.substr(0, rest.find(' ')));
    for (const std::string_view option : kValueOptions)
      if (rest.size() > option.size() && rest[option.size()] == ':' &&
          SameIgnoringCase(rest.substr(0, option.size()), option))
        return std::string(rest.substr(0, rest.find(' ')));
  }
  return {};
}

}  // namespace oskaran::run
