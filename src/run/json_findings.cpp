/*
 * Writes the findings as one JSON document, in pieces, so that a file's details can go once it has
 * ended. Calls on the run's thread fill a file and its current report in State; when the file
 * ends, its details move into a closure that makes the text for the output's thread. The start of
 * the document is posted before the first file, or by Finish when there was none, and Finish posts
 * the errors, totals and closing brace. RunBegun has to come before the first file, because the
 * start copies the run's details.
 */
#include "run/json_findings.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>
#include <vector>

#include "audit/references.h"
#include "audit/report_record.h"
#include "run/output_thread.h"
#include "run/run_log.h"

namespace oskaran::run {

namespace {

using Json = nlohmann::ordered_json;

// The replace handler puts U+FFFD for bytes that are not valid UTF-8; the default handler would
// throw on such a path or name.
std::string Dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool IsCondition(audit::Source source) {
  return source == audit::Source::kAreaCondition || source == audit::Source::kSectionCondition ||
         source == audit::Source::kObjectCondition;
}

// A context as audit::EncodeContext keeps it.
Json ContextJson(std::string_view encoded) {
  const audit::Context context = audit::DecodeContext(encoded);
  Json json;
  json["source"] = audit::SourceName(context.source);
  // For these two sources the name key is left out, not written empty.
  if (context.source != audit::Source::kRecordSelection && context.source != audit::Source::kGroupSelection)
    json["name"] = context.name;
  if (IsCondition(context.source)) json["condition"] = context.condition;
  json["label"] = ContextLabel(context);
  return json;
}

// What the run's thread gathers of a report and its file, turned into JSON
// on the output's thread.

struct ReportDetail {
  std::string name;
  bool subreport = false;
  bool checked = false;
  std::vector<std::pair<std::string, std::string>> unplaced;  // key, encoded context
  // Shared rather than copied: the posted closure keeps the fields alive until their JSON is made.
  std::shared_ptr<const audit::ReportFields> fields;           // none when the check failed
};

struct FileDetail {
  std::string path;
  std::string readFrom;
  bool failed = false;
  std::string errorKind;
  std::string errorReason;
  std::int32_t unplaced = 0;
  std::vector<ReportDetail> reports;
};

Json ReportJson(const ReportDetail& report) {
  Json unplaced = Json::array();
  for (const auto& [key, context] : report.unplaced) unplaced.push_back({{"key", key}, {"context", ContextJson(context)}});
  Json referenced = Json::array();
  Json placed = Json::array();
  if (report.fields) {
    const audit::References& references = report.fields->referenced;
    for (std::size_t i = 0; i < references.size(); ++i) {
      // The explicit array keeps the same shape for a key with one context as for a key with
      // several.
      Json contexts = Json::array({ContextJson(references.at(i).context)});
      for (const util::StoredText& other : references.OtherContextsOf(i)) contexts.push_back(ContextJson(other));
      referenced.push_back({{"key", std::string_view(references.at(i).key)}, {"contexts", std::move(contexts)}});
    }
    // Keeps the first of equal keys, in order: A, B, A is written as A, B. The views point into
    // the placed keys, which are not changed meanwhile.
    std::unordered_set<std::string_view> seen;
    for (const std::string& key : report.fields->placed.keys())
      if (seen.insert(key).second) placed.push_back(key);
  }
  return {{"name", report.subreport ? report.name : std::string()},
          {"subreport", report.subreport},
          {"checked", report.checked},
          {"unplaced", std::move(unplaced)},
          {"referenced", std::move(referenced)},
          {"placed", std::move(placed)}};
}

std::string FileJson(const FileDetail& file, bool first) {
  // The key readFrom is set to null here to hold its place, since ordered_json keeps insertion
  // order; the assignment below changes only the value.
  Json json = {{"path", file.path}, {"readFrom", nullptr}, {"outcome", file.failed ? "failed" : "checked"}};
  if (!file.readFrom.empty()) json["readFrom"] = file.readFrom;
  if (file.failed) json["error"] = {{"number", 4}, {"kind", file.errorKind}, {"reason", file.errorReason}};
  json["unplacedFields"] = file.unplaced;
  Json reports = Json::array();
  for (const ReportDetail& report : file.reports) reports.push_back(ReportJson(report));
  json["reports"] = std::move(reports);
  // The separator goes before each file but the first, so no piece needs to know whether another
  // follows.
  return (first ? "" : ",") + Dumped(json);
}

}  // namespace

// Converts nothing: t must already be in UTC for the Z to be true. Month 3 is written as 03.
std::string UtcTimestamp(const platform::SystemTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

struct JsonFindings::State {
  explicit State(std::ostream& out) : thread(out) {}

  OutputThread thread;
  Json tool;
  Json run;
  bool opened = false;  // the document's start is written
  bool anyFile = false;

  // The report file under way, and its report under way.
  bool inFile = false;
  FileDetail file;
  bool inReport = false;
  ReportDetail report;
  std::string encoded;  // scratch

  Json errors = Json::array();

  // Does nothing to the list when no report is under way, so callers need not check. The reset is
  // needed after the move, which leaves flags such as checked as they were.
  void EndReport() {
    if (inReport) file.reports.push_back(std::move(report));
    inReport = false;
    report = {};
  }
};

JsonFindings::JsonFindings(std::ostream& out, const CommandLine& line) : state_(std::make_unique<State>(out)) {
  state_->tool = {{"name", "oskaran"}, {"version", OSKARAN_VERSION}};
  // Null until the run begins: a run can end before (an output not opened).
  state_->run = {{"directory", line.directory}, {"recurse", line.recurse}, {"commandLine", nullptr}, {"time", nullptr}};
}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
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
  // The previous file was moved from, which does not clear its failed flag or its count.
  s.file = {};
  s.file.path.assign(fileName);
}

void JsonFindings::ReportRead(std::string_view how) {
  if (state_->inFile) state_->file.readFrom.assign(how);
}

void JsonFindings::ReportBegun(std::string_view name, bool subreport) {
  State& s = *state_;
  // A report that never got its ReportEnded is still listed, with checked false.
  s.EndReport();
  s.inReport = true;
  s.report.name.assign(name);
  s.report.subreport = subreport;
}

void JsonFindings::ReportFieldsGathered(const std::shared_ptr<const audit::ReportFields>& fields) {
  if (state_->inReport) state_->report.fields = fields;
}

void JsonFindings::UnplacedField(std::string_view key, const audit::Context& context) {
  State& s = *state_;
  if (!s.inReport) return;
  // Encoded into a buffer reused from call to call, then copied, so the report keeps no reference
  // to the caller's context.
  audit::EncodeContext(context, s.encoded);
  s.report.unplaced.emplace_back(std::string(key), s.encoded);
}

void JsonFindings::ReportEnded(std::int32_t) {
  // Set before EndReport, which moves the report into the file.
  state_->report.checked = true;
  state_->EndReport();
}

void JsonFindings::Error(const audit::ProcessingError& error) {
  State& s = *state_;
  // The failure of the file under way belongs to that file's entry and stays out of the errors
  // list; with no file under way, the same number goes to the list.
  if (error.number == audit::ErrorNumber::kReportNotProcessed && s.inFile) {
    // A report begun and not ended is listed as far as it went.
    s.EndReport();
    s.file.failed = true;
    s.file.errorKind = engine::ErrorKindName(error.kind);
    s.file.errorReason = error.reason;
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
  s.EndReport();
  s.file.unplaced = unplaced;
  // Taken by value before anyFile changes, so the closure never reads State from the other thread.
  const bool first = !s.anyFile;
  s.thread.Post([file = std::move(s.file), first] { return FileJson(file, first); });
  s.anyFile = true;
  s.inFile = false;
}

// Everything before the files, then the files one by one as they end.
void JsonFindings::Open() {
  State& s = *state_;
  if (s.opened) return;
  std::string start = Dumped(Json{{"format", "oskaran-findings"},
                                  {"version", kFindingsVersion},
                                  {"tool", s.tool},
                                  {"run", s.run}});
  start.pop_back();  // the closing brace: the files follow
  s.thread.Post([start = std::move(start)] { return start + ",\"files\":["; });
  s.opened = true;
}

bool JsonFindings::Finish(int exitStatus, const audit::Totals& totals) {
  State& s = *state_;
  // With no file reported, this still writes the start, and the document holds an empty files
  // array.
  Open();
  const Json end = {{"errors", s.errors},
                    {"totals",
                     {{"processingErrors", totals.processingErrors},
                      {"unplacedFields", totals.unplacedFields},
                      {"invalidReports", totals.invalidReports},
                      {"totalReports", totals.totalReports}}},
                    {"exitStatus", exitStatus}};
  std::string rest = Dumped(end);
  // The opening brace becomes a comma: after the "]" posted below, {"errors":[]...} reads as
  // ],"errors":[]... and its last brace closes the whole document.
  rest.front() = ',';  // continues the document's object
  s.thread.Post([rest = std::move(rest)] { return "]" + rest + "\n"; });
  return s.thread.Drain();
}

}  // namespace oskaran::run
