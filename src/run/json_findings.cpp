#include "run/json_findings.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "run/run_log.h"

namespace oskaran::run {

namespace {

using Json = nlohmann::ordered_json;

std::string Dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json ContextJson(const audit::Context& context) {
  Json json;
  json["source"] = audit::SourceName(context.source);
  using audit::Source;
  if (context.source != Source::kRecordSelection && context.source != Source::kGroupSelection)
    json["name"] = context.name;
  // Only these sources have one, and the label shows it.
  if (context.source == Source::kAreaCondition || context.source == Source::kSectionCondition ||
      context.source == Source::kObjectCondition)
    json["condition"] = context.condition;
  json["label"] = ContextLabel(context);
  return json;
}

}  // namespace

std::string UtcTimestamp(const platform::SystemTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

struct JsonFindings::State {
  Json tool;
  Json run;
  bool opened = false;  // the document's start is written
  bool anyFile = false;

  // The report file under way.
  bool inFile = false;
  Json file;
  // The report under way, and what groups its references and placed keys.
  bool inReport = false;
  Json report;
  std::unordered_map<std::string, std::size_t> referencedAt;  // key -> index in report["referenced"]
  std::vector<std::set<std::string>> contextsSeen;             // per referenced key, the labels listed
  std::set<std::string> placedSeen;

  Json errors = Json::array();
};

JsonFindings::JsonFindings(std::ostream& out, const CommandLine& line) : out_(out), state_(std::make_unique<State>()) {
  state_->tool = {{"name", "oskaran"}, {"version", OSKARAN_VERSION}};
  // Null until the run begins: a run can end before (an output not opened).
  state_->run = {{"directory", line.directory}, {"recurse", line.recurse}, {"commandLine", nullptr}, {"time", nullptr}};
}

JsonFindings::~JsonFindings() = default;

void JsonFindings::RunBegun(const audit::RunHeader& header) {
  Json arguments = Json::array();
  for (int i = 0; i < header.argc; ++i) arguments.push_back(header.argv[i]);
  state_->run["commandLine"] = std::move(arguments);
  state_->run["time"] = UtcTimestamp(header.time);
}

void JsonFindings::ReportFileBegun(std::string_view fileName, std::string_view) {
  State& s = *state_;
  Open();
  s.inFile = true;
  s.file = {{"path", fileName}, {"readFrom", nullptr}, {"outcome", "checked"}, {"unplacedFields", 0},
            {"reports", Json::array()}};
}

void JsonFindings::ReportRead(std::string_view how) {
  if (state_->inFile) state_->file["readFrom"] = how;
}

void JsonFindings::ReportBegun(std::string_view name, bool subreport) {
  State& s = *state_;
  s.inReport = true;
  s.report = {{"name", subreport ? name : std::string_view()},
              {"subreport", subreport},
              {"checked", false},
              {"unplaced", Json::array()},
              {"referenced", Json::array()},
              {"placed", Json::array()}};
  s.referencedAt.clear();
  s.contextsSeen.clear();
  s.placedSeen.clear();
}

void JsonFindings::FieldPlaced(std::string_view key) {
  State& s = *state_;
  if (s.inReport && s.placedSeen.emplace(key).second) s.report["placed"].push_back(key);
}

void JsonFindings::FieldReferenced(std::string_view key, const audit::Context& context) {
  State& s = *state_;
  if (!s.inReport) return;
  Json& referenced = s.report["referenced"];
  auto [at, added] = s.referencedAt.try_emplace(std::string(key), referenced.size());
  if (added) {
    referenced.push_back({{"key", key}, {"contexts", Json::array()}});
    s.contextsSeen.emplace_back();
  }
  if (s.contextsSeen[at->second].insert(ContextLabel(context)).second)
    referenced[at->second]["contexts"].push_back(ContextJson(context));
}

void JsonFindings::UnplacedField(std::string_view key, const audit::Context& context) {
  if (state_->inReport) state_->report["unplaced"].push_back({{"key", key}, {"context", ContextJson(context)}});
}

void JsonFindings::ReportEnded(std::int32_t) {
  State& s = *state_;
  s.report["checked"] = true;
  if (s.inFile) s.file["reports"].push_back(std::move(s.report));
  s.inReport = false;
}

void JsonFindings::Error(const audit::ProcessingError& error) {
  State& s = *state_;
  if (error.number == audit::ErrorNumber::kReportNotProcessed && s.inFile) {
    // A report begun and not ended is listed as far as it went.
    if (s.inReport) s.file["reports"].push_back(std::move(s.report));
    s.inReport = false;
    s.file["outcome"] = "failed";
    s.file["error"] = {{"number", 4}, {"kind", engine::ErrorKindName(error.kind)}, {"reason", error.reason}};
    return;
  }
  Json entry = {{"number", static_cast<std::uint32_t>(error.number)}, {"message", ErrorLine(error)}};
  if (error.number == audit::ErrorNumber::kSearchEndedBadly || error.number == audit::ErrorNumber::kSearchNotStarted ||
      error.number == audit::ErrorNumber::kFolderNotSearched) {
    entry["systemCode"] = error.systemCode;
    entry["searched"] = error.file;
  }
  if (error.number == audit::ErrorNumber::kRunLogNotOpened) entry["file"] = error.file;
  s.errors.push_back(std::move(entry));
}

void JsonFindings::ReportFileEnded(std::int32_t unplaced, bool) {
  State& s = *state_;
  s.file["unplacedFields"] = unplaced;
  out_ << (s.anyFile ? "," : "") << Dumped(s.file);
  out_.flush();
  s.anyFile = true;
  s.inFile = false;
}

void JsonFindings::RunEnded(const audit::Totals&) {}

// Everything before the files, then the files one by one as they end.
void JsonFindings::Open() {
  State& s = *state_;
  if (s.opened) return;
  std::string start = Dumped(Json{{"format", "oskaran-findings"},
                                  {"version", kFindingsVersion},
                                  {"tool", s.tool},
                                  {"run", s.run}});
  start.pop_back();  // the closing brace: the files follow
  out_ << start << ",\"files\":[";
  s.opened = true;
}

bool JsonFindings::Finish(int exitStatus, const audit::Totals& totals) {
  State& s = *state_;
  Open();
  const Json end = {{"errors", s.errors},
                    {"totals",
                     {{"processingErrors", totals.processingErrors},
                      {"unplacedFields", totals.unplacedFields},
                      {"invalidReports", totals.invalidReports},
                      {"totalReports", totals.totalReports}}},
                    {"exitStatus", exitStatus}};
  std::string rest = Dumped(end);
  rest.front() = ',';  // continues the document's object
  out_ << "]" << rest << "\n";
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace oskaran::run
