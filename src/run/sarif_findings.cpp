#include "run/sarif_findings.h"

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "audit/references.h"
#include "run/directory_scan.h"
#include "run/json_findings.h"
#include "run/output_thread.h"
#include "run/run_log.h"

namespace oskaran::run {

namespace {

std::string Dumped(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

using Json = nlohmann::ordered_json;

// The rules, by index in the driver's rules.
enum Rule : std::size_t { kUnplacedFieldRule, kReportNotProcessedRule, kRunErrorRule };

Json Rules() {
  auto rule = [](const char* id, const char* name, const char* shortText, const char* fullText) {
    return Json{{"id", id},
                {"name", name},
                {"shortDescription", {{"text", shortText}}},
                {"fullDescription", {{"text", fullText}}},
                {"defaultConfiguration", {{"level", "error"}}},
                {"help", {{"text", fullText}}}};
  };
  return Json::array(
      {rule("OSK001", "UnplacedField", "A database field is referenced but not placed on the report.",
            "Every database field that a report refers to in its formulas (selection formulas, named formulas, "
            "group names, running totals, condition formulas, subreport links) must also be placed on that report "
            "as a field object."),
       rule("OSK002", "ReportNotProcessed", "A report file could not be processed.",
            "The report file could not be read or walked whole, so it was not audited: the message tells why."),
       rule("OSK003", "RunError", "The run met an error outside any report file.",
            "The report engine could not be started or stopped, or the folder could not be searched whole.")});
}

const char* const kRuleIds[] = {"OSK001", "OSK002", "OSK003"};

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string PathUri(std::string_view path) {
  std::string uri;
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                          (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')));
  if (absolute) uri = (path[0] == '/' || path[0] == '\\') ? "file://" : "file:///";
  bool firstSegment = !absolute;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == '/' || c == '\\') {
      uri.push_back('/');
      firstSegment = false;
    } else if (IsUnreserved(c) || (c == ':' && !firstSegment) || (c == ':' && absolute && i == 1)) {
      uri.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri.append(escaped);
    }
  }
  return uri;
}

// An unplaced field as the run's thread gathers it; its result is built on
// the output's thread.
struct Unplaced {
  std::string key;
  std::string context;  // encoded
  std::string report;
};

struct SarifFindings::State {
  explicit State(std::ostream& out) : thread(out) {}

  OutputThread thread;
  std::string directory;  // the folder searched, as the run names it
  bool anyResult = false;
  Json commandLine = Json::array();
  std::string startTime;
  std::string file;     // the report file under way, as the run names it
  std::string path;     // and its path
  std::string report;   // the report under way, as the run log names it
  bool inFile = false;
  std::vector<Unplaced> unplaced;  // of the file under way
  std::string encoded;             // scratch

  // Results go out as they come, between the log's start and its end.
  void Post(std::function<std::string()> results, bool some) {
    if (!some) return;
    const bool first = !anyResult;
    anyResult = true;
    thread.Post([results = std::move(results), first] { return (first ? "" : ",") + results(); });
  }
};

SarifFindings::SarifFindings(std::ostream& out, const CommandLine& line) : state_(std::make_unique<State>(out)) {
  state_->directory = StripQuotes(line.directory);
  // Everything before the results; the invocation, known at the end,
  // follows them.
  const Json start = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                      {"version", "2.1.0"},
                      {"runs", Json::array({{{"tool",
                                              {{"driver",
                                                {{"name", "oskaran"},
                                                 {"version", OSKARAN_VERSION},
                                                 {"semanticVersion", OSKARAN_VERSION},
                                                 {"rules", Rules()}}}}},
                                             {"columnKind", "utf16CodeUnits"},
                                             {"results", Json::array()}}})}};
  std::string text = Dumped(start);
  // Open again what the dump closed: "[]}]}" ends the empty results.
  text.resize(text.size() - 4);
  state_->thread.Post([text = std::move(text)] { return text; });
}

SarifFindings::~SarifFindings() = default;

void SarifFindings::RunBegun(const audit::RunHeader& header) {
  for (int i = 0; i < header.argc; ++i) state_->commandLine.push_back(header.argv[i]);
  state_->startTime = UtcTimestamp(header.time);
}

void SarifFindings::ReportFileBegun(std::string_view fileName, std::string_view path) {
  state_->file.assign(fileName);
  state_->path.assign(path);
  state_->inFile = true;
}

void SarifFindings::ReportBegun(std::string_view name, bool subreport) {
  state_->report = subreport ? std::string(name) : std::string("mainReport");
}

namespace {

Json Location(const std::string& path) {
  return {{"physicalLocation", {{"artifactLocation", {{"uri", PathUri(path)}}}, {"region", {{"startLine", 1}}}}}};
}

// Viewers show the text as a sentence: it ends with a period.
Json Result(Rule rule, std::string message) {
  if (message.empty() || message.back() != '.') message.push_back('.');
  return {{"ruleId", kRuleIds[rule]}, {"ruleIndex", rule}, {"level", "error"}, {"message", {{"text", message}}}};
}

// The run log's line is for the log (narrow text, terse); this says what
// failed, with the searched path as the system gave it.
std::string RunErrorMessage(const audit::ProcessingError& error) {
  using audit::ErrorNumber;
  const std::string code = std::to_string(error.systemCode);
  const std::string searched(error.file);
  switch (error.number) {
    case ErrorNumber::kSearchEndedBadly:
      return "The search of " + searched + " ended early (FindFileNext, system code " + code + ")";
    case ErrorNumber::kSearchNotStarted:
      return "The search of " + searched + " could not begin (FindFirstFile, system code " + code + ")";
    case ErrorNumber::kFolderNotSearched:
      return "The folder " + searched + " could not be searched (system code " + code + ")";
    case ErrorNumber::kComNotInitialized: return "The report engine could not be started (CoInitializeEx)";
    case ErrorNumber::kEngineNotCreated: return "The report engine could not be created (CreateDispatch)";
    case ErrorNumber::kEngineNotStopped: return "The report engine could not be stopped";
    case ErrorNumber::kBadArguments:
    case ErrorNumber::kReportNotProcessed:
    case ErrorNumber::kRunLogNotOpened: break;
  }
  return ErrorLine(error);
}

// The folder that the error is about (a subfolder, or the one searched),
// with a final '/' that marks it as one.
std::string RunErrorFolder(const audit::ProcessingError& error, const std::string& directory) {
  std::string folder = error.number == audit::ErrorNumber::kFolderNotSearched && !error.file.empty()
                           ? std::string(error.file)
                           : directory.empty() ? std::string(".") : directory;
  if (folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
  return folder;
}

Json UnplacedResult(const Unplaced& field, const std::string& file, const std::string& path) {
  const audit::Context context = audit::DecodeContext(field.context);
  const std::string label = ContextLabel(context);
  Json result = Result(kUnplacedFieldRule, "\"" + field.key + "\" is referenced in " + label + " but not placed on " +
                                               field.report + " of " + file + ".");
  Json location = Location(path);
  location["logicalLocations"] = Json::array(
      {{{"name", field.report}, {"fullyQualifiedName", file + "/" + field.report}, {"kind", "module"}},
       {{"name", label}, {"fullyQualifiedName", file + "/" + field.report + "/" + label}, {"kind", "function"}}});
  result["locations"] = Json::array({std::move(location)});
  result["partialFingerprints"] = {{"unplacedField/v1", file + "|" + field.report + "|" + field.key}};
  result["properties"] = {{"key", field.key}, {"source", audit::SourceName(context.source)}};
  return result;
}

}  // namespace

void SarifFindings::UnplacedField(std::string_view key, const audit::Context& context) {
  State& s = *state_;
  audit::EncodeContext(context, s.encoded);
  s.unplaced.push_back({std::string(key), s.encoded, s.report});
}

void SarifFindings::ReportFileEnded(std::int32_t, bool) {
  State& s = *state_;
  const bool some = !s.unplaced.empty();
  s.Post(
      [fields = std::move(s.unplaced), file = s.file, path = s.path] {
        std::string text;
        for (const Unplaced& field : fields) {
          if (!text.empty()) text.push_back(',');
          text += Dumped(UnplacedResult(field, file, path));
        }
        return text;
      },
      some);
  s.unplaced.clear();
  s.inFile = false;
}

void SarifFindings::Error(const audit::ProcessingError& error) {
  State& s = *state_;
  using audit::ErrorNumber;
  if (error.number == ErrorNumber::kBadArguments || error.number == ErrorNumber::kRunLogNotOpened) return;
  if (error.number == ErrorNumber::kReportNotProcessed && s.inFile) {
    Json result = Result(kReportNotProcessedRule, s.file + " was not audited: " +
                                                      std::string(engine::ErrorKindName(error.kind)) + ": " +
                                                      std::string(error.reason));
    result["locations"] = Json::array({Location(s.path)});
    result["partialFingerprints"] = {{"reportNotProcessed/v1", s.file}};
    result["properties"] = {{"kind", engine::ErrorKindName(error.kind)}};
    s.Post([text = Dumped(result)] { return text; }, true);
    return;
  }
  // Outside any report file: the folder is the artifact.
  const std::string folder = RunErrorFolder(error, s.directory);
  Json result = Result(kRunErrorRule, RunErrorMessage(error));
  result["locations"] = Json::array({Location(folder)});
  result["partialFingerprints"] = {
      {"runError/v1", std::to_string(static_cast<std::uint32_t>(error.number)) + "|" + folder}};
  s.Post([text = Dumped(result)] { return text; }, true);
}

bool SarifFindings::Finish(int exitStatus, const audit::Totals& totals) {
  State& s = *state_;
  std::string commandLine;
  for (const auto& argument : s.commandLine) commandLine += (commandLine.empty() ? "" : " ") + argument.get<std::string>();
  // 17 to 23: the run reached its end and found what it was asked to fail for.
  const bool reachedItsEnd = exitStatus == 0 || (exitStatus > kFailureStatusBase && exitStatus < kFailureStatusBase + 8);
  Json invocation = {{"executionSuccessful", reachedItsEnd},
                     {"exitCode", exitStatus},
                     {"commandLine", commandLine},
                     {"arguments", s.commandLine}};
  if (!s.startTime.empty()) invocation["startTimeUtc"] = s.startTime;
  invocation["properties"] = {{"processingErrors", totals.processingErrors},
                              {"unplacedFields", totals.unplacedFields},
                              {"invalidReports", totals.invalidReports},
                              {"totalReports", totals.totalReports}};
  const std::string end = "],\"invocations\":" + Dumped(Json::array({std::move(invocation)})) + "}]}\n";
  s.thread.Post([end] { return end; });
  return s.thread.Drain();
}

}  // namespace oskaran::run
