/*
 * Builds the findings document piece by piece while the run goes on. Events fill a record of the
 * file under way and of its current report; when the file ends, the record is moved into a job for
 * the piece writer, which turns it into JSON, on its own thread if asked. The document's start is
 * posted before the first file, or at the end when there was none, and Finish posts the errors,
 * totals and exit status that close it. Pieces must be posted in document order, since each is a
 * fragment that is valid JSON only together with the others.
 */
#include "outputs/json_findings.h"

#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audit/references.h"
#include "audit/report_record.h"
#include "outputs/baseline.h"
#include "outputs/json_text.h"
#include "outputs/piece_writer.h"
#include "outputs/run_log.h"

namespace oskaran::outputs {

namespace {

// The three sources whose context also carries the name of a condition; for the others the
// "condition" member is left out.
bool IsCondition(audit::Source source) {
  return source == audit::Source::kAreaCondition || source == audit::Source::kSectionCondition ||
         source == audit::Source::kObjectCondition;
}

// A context as audit::EncodeContext keeps it.
// label: where the label is built, kept from one context to the next.
void WriteContext(JsonText& json, std::string_view encoded, std::string& label) {
  const audit::Context context = audit::DecodeContext(encoded);
  json.BeginObject();
  json.Field("source", audit::SourceName(context.source));
  // Record and group selection have no name to give, so the member is absent rather than empty.
  if (context.source != audit::Source::kRecordSelection && context.source != audit::Source::kGroupSelection)
    json.Field("name", context.name);
  if (IsCondition(context.source)) json.Field("condition", context.condition);
  // Cleared first because AppendContextLabel adds to what is there; reusing the string saves an
  // allocation per context.
  label.clear();
  AppendContextLabel(context, label);
  json.Field("label", label);
  json.EndObject();
}

// The JSON of each context met in a file, made once: a context recurs
// across the keys of a formula and the unplaced fields.
class ContextTexts {
 public:
  // encoded: as audit::EncodeContext wrote it, alive as long as this.
  std::string_view Of(std::string_view encoded) {
    // The map keeps views of the encoded contexts, not copies, so the strings passed in must
    // outlive this object. FileJson meets this by making one per file, over a record that stays
    // unchanged meanwhile.
    const auto [at, added] = made_.try_emplace(encoded);
    if (added) {
      scratch_.Clear();
      WriteContext(scratch_, encoded, label_);
      // Positions are stored instead of views because texts_ may move as it grows. If the first
      // context takes 40 bytes and the second 55, they are kept as {0, 40} and {40, 55}, and
      // meeting the first again returns bytes 0 to 39.
      at->second = {texts_.size(), scratch_.Written().size()};
      texts_.append(scratch_.Written());
    }
    // The returned view points into texts_, so it must be used before the next call, which may
    // append and move the text.
    return std::string_view(texts_).substr(at->second.first, at->second.second);
  }

 private:
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> made_;  // in texts_
  std::string texts_;
  JsonText scratch_{512};
  std::string label_;
};

// What the run's thread gathers of a report and its file, turned into JSON
// once the file is done.

struct ReportDetail {
  std::string name;
  bool subreport = false;
  // Set when the report's end event comes. A report cut short by an error keeps false and is still
  // listed.
  bool checked = false;
  std::vector<std::pair<std::string, std::string>> unplaced;  // key, encoded context
  std::vector<BaselineState> unplacedStates;                   // against a baseline, in step with unplaced
  std::shared_ptr<const audit::ReportFields> fields;           // none when the check failed
  // Together with whereUsed this tells three cases apart: not told leaves the member out, told
  // with a null pointer writes null, and told with uses writes the object.
  bool whereUsedTold = false;  // the engine was asked (ReportWhereUsed came)
  std::shared_ptr<const audit::ReportUses> whereUsed;  // null: the engine does not tell
};

// Owns its strings and shares the gathered fields as const data, so it can be moved to another
// thread while the run fills the next record.
struct FileDetail {
  std::string path;
  std::string readFrom;
  bool failed = false;
  std::string errorKind;
  std::string errorReason;
  std::optional<BaselineState> errorState;  // against a baseline
  // Taken from the file's end event, not counted from the reports below.
  std::int32_t unplaced = 0;
  std::vector<ReportDetail> reports;
};

void WriteStrings(JsonText& json, std::string_view key, const std::vector<std::string>& texts) {
  json.Key(key);
  json.BeginArray();
  for (const std::string& text : texts) json.String(text);
  json.EndArray();
}

// A report's tables and uses (audit/where_used_uses.h), "unused" left to
// the CSV; null when its engine does not tell.
void WriteWhereUsed(JsonText& json, const audit::ReportUses* uses, const engine::WhereUsed* main) {
  json.Key("whereUsed");
  if (!uses) {
    json.Null();
    return;
  }
  // A ReportUses that is present must hold a non-null used; it is dereferenced without a check.
  const engine::WhereUsed* used = uses->used.get();
  json.BeginObject();
  json.Field("readFrom", used->readFrom);
  WriteStrings(json, "notHeld", used->notHeld);
  json.Key("tables");
  json.BeginArray();
  for (const engine::WhereUsedTable& t : used->tables) {
    json.BeginObject();
    json.Field("alias", t.alias);
    json.Field("name", t.name);
    json.Field("location", t.location);
    json.Field("kind", t.kind);
    json.Field("command", t.command);
    json.Key("connection");
    json.BeginObject();
    json.Field("driver", t.driver);
    json.Field("type", t.databaseType);
    json.Field("server", t.server);
    json.Field("database", t.database);
    json.EndObject();
    json.Key("columns");
    json.BeginArray();
    for (const engine::WhereUsedColumn& c : t.columns) {
      json.BeginObject();
      json.Field("name", c.name);
      json.Field("type", c.type);
      json.Key("length");
      json.Int(c.length);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Key("uses");
  json.BeginArray();
  for (const audit::ColumnUse& use : uses->uses) {
    // Columns without a use are skipped here, yet they still appear among the columns of their
    // table above.
    if (use.use == "unused") continue;
    // For a subreport, main holds the tables of the main report; for the main report itself it is
    // null.
    const audit::ListedNames u = audit::ListedNamesOf(use, main);
    json.BeginObject();
    json.Field("alias", u.alias);
    json.Field("column", u.column);
    json.Field("use", use.use);
    json.Field("context", use.context);
    json.Field("chain", use.chain);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

void WriteReport(JsonText& json, const ReportDetail& report, ContextTexts& contexts,
                 const engine::WhereUsed* main) {
  json.BeginObject();
  // The main report is written with an empty name whatever name its event gave. The baseline
  // lookup uses the same rule, and the two must agree for a finding to be recognised in a later
  // run.
  json.Field("name", report.subreport ? std::string_view(report.name) : std::string_view());
  json.Key("subreport");
  json.Bool(report.subreport);
  json.Key("checked");
  json.Bool(report.checked);
  json.Key("unplaced");
  json.BeginArray();
  for (std::size_t i = 0; i < report.unplaced.size(); ++i) {
    const auto& [key, context] = report.unplaced[i];
    json.BeginObject();
    json.Field("key", key);
    json.Key("context");
    json.Raw(contexts.Of(context));
    // The states are filled only when there is a baseline, so without one the vector is empty and
    // the member is left out.
    if (i < report.unplacedStates.size()) json.Field("baselineState", BaselineStateName(report.unplacedStates[i]));
    json.EndObject();
  }
  json.EndArray();
  json.Key("referenced");
  json.BeginArray();
  // A report whose fields never arrived still gets "referenced" and "placed", as empty arrays;
  // "checked" tells it apart from a report that has no fields.
  if (report.fields) {
    report.fields->ForEachReferenced([&](std::string_view key, const auto& eachContext) {
      json.BeginObject();
      json.Field("key", key);
      json.Key("contexts");
      json.BeginArray();
      // Each context is finished JSON already, so it goes in raw; written as a string it would be
      // quoted and escaped a second time.
      eachContext([&](std::string_view context) { json.Raw(contexts.Of(context)); });
      json.EndArray();
      json.EndObject();
    });
  }
  json.EndArray();
  json.Key("placed");
  json.BeginArray();
  if (report.fields) report.fields->ForEachPlaced([&](std::string_view key) { json.String(key); });
  json.EndArray();
  if (report.whereUsedTold) WriteWhereUsed(json, report.whereUsed.get(), main);
  json.EndObject();
}

// Appends a file's entry to out, after a comma unless first; json: empty
// room to build it in.
void FileJson(const FileDetail& file, bool first, JsonText& json, std::string& out) {
  json.BeginObject();
  json.NameField("path", file.path);
  json.Key("readFrom");
  if (file.readFrom.empty())
    json.Null();
  else
    json.String(file.readFrom);
  json.Field("outcome", file.failed ? "failed" : "checked");
  // "error" is present only for a failed file, whereas the reports read before the failure are
  // listed in either case.
  if (file.failed) {
    json.Key("error");
    json.BeginObject();
    json.Key("number");
    json.Int(static_cast<std::int64_t>(audit::ErrorNumber::kReportNotProcessed));
    json.Field("kind", file.errorKind);
    json.Field("reason", file.errorReason);
    if (file.errorState) json.Field("baselineState", BaselineStateName(*file.errorState));
    json.EndObject();
  }
  json.Key("unplacedFields");
  json.Int(file.unplaced);
  json.Key("reports");
  json.BeginArray();
  ContextTexts contexts;
  // The main report counts as known only if it is the first one listed and its uses were told;
  // otherwise main is null. The pointer stays valid because file.reports holds the shared owner
  // throughout.
  const engine::WhereUsed* main = !file.reports.empty() && !file.reports.front().subreport &&
                                          file.reports.front().whereUsed
                                      ? file.reports.front().whereUsed->used.get()
                                      : nullptr;
  for (const ReportDetail& report : file.reports)
    WriteReport(json, report, contexts, report.subreport ? main : nullptr);
  json.EndArray();
  json.EndObject();
  // The comma goes before an entry, not after it, because when a file is written nobody knows yet
  // whether another follows. Files A and B give A, then ",B".
  if (!first) out.push_back(',');
  out.append(json.Written());
}

}  // namespace

std::string UtcTimestamp(const platform::SystemTime& t) {
  char text[32];
  // The Z is appended without any conversion, so the time passed in must already be UTC. With a
  // four-digit year the text is 20 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// An error outside any report file, as the document lists it.
struct RunError {
  std::uint32_t number = 0;
  std::string message;
  bool search = false;  // with the system's code and what was searched
  std::uint32_t systemCode = 0;
  std::string searched;
  std::string file;  // the run log that could not be opened
};

// The findings against the baseline: how many are new and unchanged, and
// those of the baseline that the run no longer has.
void WriteAgainstBaseline(JsonText& json, const BaselineTracker& against) {
  const std::vector<const BaselineFinding*> absent = against.Absent();
  json.Key("baseline");
  json.BeginObject();
  json.Key("new");
  // Both kinds of finding are added up: 3 new unplaced fields and 1 new file error give "new": 4.
  json.Int(against.newUnplaced() + against.newErrors());
  json.Key("unchanged");
  json.Int(against.unchanged());
  json.Key("absent");
  json.BeginArray();
  for (const BaselineFinding* finding : absent) {
    json.BeginObject();
    json.NameField("path", finding->file);
    // An empty error kind marks an unplaced field, identified by report and key; otherwise the
    // finding is a file's error, identified by its kind alone.
    if (finding->errorKind.empty()) {
      json.Field("report", finding->report);
      json.Field("key", finding->key);
    } else {
      json.Field("errorKind", finding->errorKind);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

void WriteTotals(JsonText& json, const audit::Totals& totals) {
  json.BeginObject();
  json.Key("processingErrors");
  json.Int(totals.processingErrors);
  json.Key("unplacedFields");
  json.Int(totals.unplacedFields);
  json.Key("invalidReports");
  json.Int(totals.invalidReports);
  json.Key("totalReports");
  json.Int(totals.totalReports);
  json.EndObject();
}

// Filled by the event handlers on the run's thread. What the piece writer needs is moved or copied
// into the posted pieces, so the jobs do not read this state.
struct JsonFindings::State {
  State(std::ostream& out, bool ownThread) : pieces(out, ownThread) {}

  PieceWriter pieces;
  std::string directory;
  bool recurse = false;
  bool begun = false;  // RunBegun came: the command line and the time are known
  std::vector<std::string> commandLine;
  std::string time;
  bool opened = false;  // the document's start is written
  bool anyFile = false;

  // The report file under way, and its report under way.
  bool inFile = false;
  FileDetail file;
  bool inReport = false;
  ReportDetail report;
  std::string encoded;  // scratch

  std::vector<RunError> errors;

  void EndReport() {
    // Safe to call with no report open: nothing is listed then, but the record is still reset, so
    // that nothing carries over into the next report.
    if (inReport) file.reports.push_back(std::move(report));
    inReport = false;
    report = {};
  }
};

JsonFindings::JsonFindings(std::ostream& out, std::string directory, bool recurse,
                           const BaselineTracker* baseline, bool whereUsed, bool ownThread)
    : state_(std::make_unique<State>(out, ownThread)), baseline_(baseline), whereUsed_(whereUsed) {
  state_->directory = std::move(directory);
  state_->recurse = recurse;
}

JsonFindings::~JsonFindings() = default;

void JsonFindings::Write(const audit::RunBegun& e) {
  const audit::RunHeader& header = e.header;
  State& s = *state_;
  // Copies the arguments, as the document's start is written later, at the first file or in
  // Finish.
  s.commandLine.assign(header.argv, header.argv + header.argc);
  s.time = UtcTimestamp(header.time);
  s.begun = true;
}

void JsonFindings::Write(const audit::ReportFileBegun& e) {
  const std::string_view fileName = e.fileName;
  State& s = *state_;
  // Comes before the file's own piece is posted, so the array that holds the entries is already
  // open. The run's time and command line are fixed by then; a RunBegun after this would not be
  // shown.
  Open();
  s.inFile = true;
  s.file = {};
  s.file.path.assign(fileName);
}

void JsonFindings::Write(const audit::ReportRead& e) {
  const std::string_view how = e.how;
  if (state_->inFile) state_->file.readFrom.assign(how);
}

void JsonFindings::Write(const audit::ReportBegun& e) {
  const std::string_view name = e.name;
  const bool subreport = e.subreport;
  State& s = *state_;
  // Closes a report that was begun but never ended, which is then listed with "checked" false.
  s.EndReport();
  s.inReport = true;
  s.report.name.assign(name);
  s.report.subreport = subreport;
}

void JsonFindings::Write(const audit::ReportFieldsGathered& e) {
  const std::shared_ptr<const audit::ReportFields>& fields = e.fields;
  if (state_->inReport) state_->report.fields = fields;
}

void JsonFindings::Write(const audit::ReportWhereUsed& e) {
  if (!state_->inReport) return;
  state_->report.whereUsedTold = true;
  state_->report.whereUsed = e.uses;
}

void JsonFindings::Write(const audit::UnplacedField& e) {
  const std::string_view key = e.key;
  const audit::Context& context = e.context;
  State& s = *state_;
  if (!s.inReport) return;
  audit::EncodeContext(context, s.encoded);
  s.report.unplaced.emplace_back(std::string(key), s.encoded);
  // Looks the finding up by path, report name and key. One state is added per unplaced field,
  // which keeps the two vectors in step.
  if (baseline_)
    s.report.unplacedStates.push_back(Baseline::StateOf(baseline_->baseline().FindUnplaced(
        s.file.path, s.report.subreport ? std::string_view(s.report.name) : std::string_view(), key)));
}

void JsonFindings::Write(const audit::ReportEnded&) {
  state_->report.checked = true;
  // EndReport resets the record, so the flag set above does not linger even when no report was
  // open.
  state_->EndReport();
}

void JsonFindings::Write(const audit::ProcessingError& e) {
  const audit::ProcessingError& error = e;
  State& s = *state_;
  // Only a failure to process the file under way belongs to that file's entry; other errors, and
  // this one outside a file, go to the run's list, which Finish writes.
  if (error.number == audit::ErrorNumber::kReportNotProcessed && s.inFile) {
    // A report begun and not ended is listed as far as it went.
    s.EndReport();
    s.file.failed = true;
    s.file.errorKind = engine::ErrorKindName(error.kind);
    s.file.errorReason = error.reason;
    if (baseline_) s.file.errorState = Baseline::StateOf(baseline_->baseline().FindError(s.file.path, s.file.errorKind));
    return;
  }
  RunError entry;
  entry.number = static_cast<std::uint32_t>(error.number);
  entry.message = ErrorLine(error);
  entry.search = error.number == audit::ErrorNumber::kSearchEndedBadly ||
                 error.number == audit::ErrorNumber::kSearchNotStarted ||
                 error.number == audit::ErrorNumber::kFolderNotSearched;
  // The system's code and the searched name are kept for search errors only, and Finish writes
  // those members under the same flag.
  if (entry.search) {
    entry.systemCode = error.systemCode;
    entry.searched = error.file;
  }
  if (error.number == audit::ErrorNumber::kRunLogNotOpened) entry.file = error.file;
  s.errors.push_back(std::move(entry));
}

void JsonFindings::Write(const audit::ReportFileEnded& e) {
  const std::int32_t unplaced = e.unplaced;
  State& s = *state_;
  s.EndReport();
  s.file.unplaced = unplaced;
  // Read before anyFile is set, since the job may run later, when the flag would already be true
  // for the first file too.
  const bool first = !s.anyFile;
  // The record is moved out, which leaves s.file unspecified until the next ReportFileBegun
  // assigns a fresh one.
  s.pieces.Post([file = std::move(s.file), first](JsonText& json, std::string& out) {
    FileJson(file, first, json, out);
  });
  s.anyFile = true;
  s.inFile = false;
}

// Everything before the files, then the files one by one as they end.
void JsonFindings::Open() {
  State& s = *state_;
  // Makes the call repeatable: each file calls this, and so does Finish, but the start is posted
  // once.
  if (s.opened) return;
  JsonText json;
  json.BeginObject();
  json.Field("format", "oskaran-findings");
  json.Key("version");
  json.Int(kFindingsVersion);
  json.Key("tool");
  json.BeginObject();
  json.Field("name", "oskaran");
  json.Field("version", OSKARAN_VERSION);
  json.EndObject();
  json.Key("run");
  json.BeginObject();
  json.Field("directory", s.directory);
  json.Key("recurse");
  json.Bool(s.recurse);
  // Null until the run begins: a run can end before (an output not opened).
  json.Key("commandLine");
  if (s.begun) {
    json.BeginArray();
    for (const std::string& argument : s.commandLine) json.String(argument);
    json.EndArray();
  } else {
    json.Null();
  }
  json.Key("time");
  if (s.begun)
    json.String(s.time);
  else
    json.Null();
  json.EndObject();
  json.Key("files");
  json.BeginArray();
  // Posts deliberately unfinished JSON: the outer object and the "files" array stay open for the
  // entries and for the closing part from Finish. The text is copied because json ends with this
  // function.
  s.pieces.PostText(std::string(json.Written()));
  s.opened = true;
}

bool JsonFindings::Finish(const audit::RunResult& result, const audit::Totals& totals) {
  State& s = *state_;
  // For a run without any file this writes the start now, so the document is still complete, with
  // an empty "files" array.
  Open();
  // The rest of the document's object, written as one of its own whose
  // opening brace then continues the files' array.
  JsonText json;
  json.BeginObject();
  json.Key("errors");
  json.BeginArray();
  for (const RunError& error : s.errors) {
    json.BeginObject();
    json.Key("number");
    json.Int(error.number);
    json.Field("message", error.message);
    if (error.search) {
      json.Key("systemCode");
      json.Int(error.systemCode);
      json.NameField("searched", error.searched);
    }
    if (error.number == static_cast<std::uint32_t>(audit::ErrorNumber::kRunLogNotOpened))
      json.NameField("file", error.file);
    json.EndObject();
  }
  json.EndArray();
  if (baseline_) WriteAgainstBaseline(json, *baseline_);
  json.Key("totals");
  WriteTotals(json, totals);
  json.Key("exitStatus");
  json.Int(result.exitStatus);
  json.EndObject();
  std::string rest = "]" + std::string(json.Written()) + "\n";
  // Turns "]{"errors":..." into "],"errors":...", so the last brace closes the object begun in
  // Open. This relies on the written text starting with its brace, with no space before it.
  rest[1] = ',';
  s.pieces.PostText(std::move(rest));
  // The result covers the whole document, not just this last piece, so a caller learns here
  // whether an earlier write failed.
  return s.pieces.Drain();
}

void JsonFindings::On(const audit::Event& event) {
  audit::Dispatch(event, [this](const auto& e) { Write(e); });
}

}  // namespace oskaran::outputs
