#include "outputs/sarif_findings.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "audit/references.h"
#include "outputs/baseline.h"
#include "outputs/json_findings.h"
#include "outputs/json_text.h"
#include "outputs/piece_writer.h"
#include "outputs/run_log.h"
#include "platform/platform.h"

namespace oskaran::outputs {

namespace {

// The rules, by index in the driver's rules.
enum Rule : std::size_t { kUnplacedFieldRule, kReportNotProcessedRule, kRunErrorRule };

struct RuleText {
  const char* id;
  const char* name;
  const char* shortText;
  const char* fullText;
};

constexpr RuleText kRules[] = {
    {"OSK001", "UnplacedField", "A database field is referenced but not placed on the report.",
     "Every database field that a report refers to in its formulas (selection formulas, named formulas, "
     "group names, running totals, condition formulas, subreport links) must also be placed on that report "
     "as a field object."},
    {"OSK002", "ReportNotProcessed", "A report file could not be processed.",
     "The report file could not be read or walked whole, so it was not audited: the message tells why."},
    {"OSK003", "RunError", "The run met an error outside any report file.",
     "The report engine could not be started or stopped, or the folder could not be searched whole."},
};

void WriteText(JsonText& json, std::string_view key, std::string_view text) {
  json.Key(key);
  json.BeginObject();
  json.Field("text", text);
  json.EndObject();
}

void WriteRules(JsonText& json) {
  json.BeginArray();
  for (const RuleText& rule : kRules) {
    json.BeginObject();
    json.Field("id", rule.id);
    json.Field("name", rule.name);
    WriteText(json, "shortDescription", rule.shortText);
    WriteText(json, "fullDescription", rule.fullText);
    json.Key("defaultConfiguration");
    json.BeginObject();
    json.Field("level", "error");
    json.EndObject();
    WriteText(json, "help", rule.fullText);
    json.EndObject();
  }
  json.EndArray();
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string PathUri(std::string_view path, char separator) {
  std::string uri;
  const auto between = [separator](char c) { return c == '/' || c == separator; };
  const bool absolute = !path.empty() && (between(path[0]) || (separator == '\\' && path.size() > 2 &&
                                                               path[1] == ':' && between(path[2])));
  if (absolute) uri = between(path[0]) ? "file://" : "file:///";
  bool firstSegment = !absolute;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (between(path[i])) {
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

// The unplaced fields of a file as the run's thread gathers them, with
// few allocations; their results are built once the file is done.
struct FileUnplaced {
  struct Field {
    std::size_t key = 0, keySize = 0;          // in texts
    std::size_t context = 0, contextSize = 0;  // in texts, encoded
    std::size_t report = 0;                    // in reports
    std::string_view state;                    // against a baseline, or empty
  };
  std::string texts;
  std::vector<std::string> reports;  // as the run log names them
  std::vector<Field> fields;

  std::string_view Text(std::size_t at, std::size_t size) const { return std::string_view(texts).substr(at, size); }
  bool empty() const { return fields.empty(); }
};

struct SarifFindings::State {
  State(std::ostream& out, bool ownThread) : pieces(out, ownThread) {}

  PieceWriter pieces;
  std::string directory;  // the folder searched, as the run names it
  bool anyResult = false;
  std::vector<std::string> commandLine;
  std::string startTime;
  std::string file;     // the report file under way, as the run names it
  std::string path;     // and its path
  std::string report;   // the report under way, as the run log names it
  bool subreport = false;  // whether it is a subreport
  bool inFile = false;
  FileUnplaced unplaced;  // of the file under way
  std::string encoded;             // scratch

  // Results go out as they come, between the log's start and its end;
  // results(first, json, out) appends them to out, beginning with a comma
  // unless they are the first.
  void Post(std::function<void(bool, JsonText&, std::string&)> results) {
    const bool first = !anyResult;
    anyResult = true;
    pieces.Post([results = std::move(results), first](JsonText& json, std::string& out) { results(first, json, out); });
  }
};

SarifFindings::SarifFindings(std::ostream& out, std::string folder, const BaselineTracker* baseline, bool ownThread)
    : state_(std::make_unique<State>(out, ownThread)), baseline_(baseline) {
  state_->directory = std::move(folder);
  // Everything before the results; the invocation, known at the end,
  // follows them.
  JsonText json;
  json.BeginObject();
  json.Field("$schema", "https://json.schemastore.org/sarif-2.1.0.json");
  json.Field("version", "2.1.0");
  json.Key("runs");
  json.BeginArray();
  json.BeginObject();
  json.Key("tool");
  json.BeginObject();
  json.Key("driver");
  json.BeginObject();
  json.Field("name", "oskaran");
  json.Field("version", OSKARAN_VERSION);
  json.Field("semanticVersion", OSKARAN_VERSION);
  json.Field("informationUri", OSKARAN_HOMEPAGE_URL);
  json.Key("rules");
  WriteRules(json);
  json.EndObject();
  json.EndObject();
  json.Field("columnKind", "utf16CodeUnits");
  json.Key("results");
  json.BeginArray();
  state_->pieces.PostText(std::string(json.Written()));
}

SarifFindings::~SarifFindings() = default;

void SarifFindings::Write(const audit::RunBegun& e) {
  const audit::RunHeader& header = e.header;
  state_->commandLine.assign(header.argv, header.argv + header.argc);
  state_->startTime = UtcTimestamp(header.time);
}

void SarifFindings::Write(const audit::ReportFileBegun& e) {
  const std::string_view fileName = e.fileName, path = e.path;
  state_->file.assign(fileName);
  state_->path.assign(path);
  state_->inFile = true;
}

void SarifFindings::Write(const audit::ReportBegun& e) {
  const std::string_view name = e.name;
  const bool subreport = e.subreport;
  state_->report = subreport ? std::string(name) : std::string("mainReport");
  state_->subreport = subreport;
}

namespace {

// The physical location; the object is left open for what follows it.
// uri: the artifact's, as PathUri gives it.
void BeginLocationAt(JsonText& json, std::string_view uri) {
  json.BeginObject();
  json.Key("physicalLocation");
  json.BeginObject();
  json.Key("artifactLocation");
  json.BeginObject();
  json.Field("uri", uri);
  json.EndObject();
  json.Key("region");
  json.BeginObject();
  json.Key("startLine");
  json.Int(1);
  json.EndObject();
  json.EndObject();
}

void BeginLocation(JsonText& json, std::string_view path) { BeginLocationAt(json, PathUri(path)); }

// A result's start: its rule and level; its message follows.
// state: against a baseline ("new", "unchanged", "absent"), or empty.
void BeginRule(JsonText& json, Rule rule, std::string_view state = {}) {
  json.BeginObject();
  json.Field("ruleId", kRules[rule].id);
  json.Key("ruleIndex");
  json.Int(rule);
  json.Field("level", "error");
  if (!state.empty()) json.Field("baselineState", state);
}

// A result's start: its rule, level and message. Viewers show the text as
// a sentence: it ends with a period.
void BeginResult(JsonText& json, Rule rule, std::string_view message, std::string_view state = {}) {
  BeginRule(json, rule, state);
  if (message.empty() || message.back() != '.') {
    std::string sentence(message);
    sentence.push_back('.');
    WriteText(json, "message", sentence);
  } else {
    WriteText(json, "message", message);
  }
}

// A result's one location, at path; its fingerprint and properties follow.
void WriteLocations(JsonText& json, std::string_view path) {
  json.Key("locations");
  json.BeginArray();
  BeginLocation(json, path);
  json.EndObject();
  json.EndArray();
}

void WriteFingerprint(JsonText& json, std::string_view name, std::string_view value) {
  json.Key("partialFingerprints");
  json.BeginObject();
  json.Field(name, value);
  json.EndObject();
}

// A fingerprint that begins with a file's name: the name as JSON names
// are written (JsonText::Name), then the rest as a text.
void WriteFileFingerprint(JsonText& json, std::string_view name, std::string_view file, std::string_view rest,
                          std::string& body) {
  body.clear();
  JsonText::AppendNameBody(file, body);
  JsonText::AppendBody(rest, body);
  json.Key("partialFingerprints");
  json.BeginObject();
  json.Key(name);
  json.StringOfBody(body);
  json.EndObject();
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

void WriteLogicalLocation(JsonText& json, std::string_view name, std::string_view qualified, std::string_view kind) {
  json.BeginObject();
  json.Field("name", name);
  json.Field("fullyQualifiedName", qualified);
  json.Field("kind", kind);
  json.EndObject();
}

// The texts that each unplaced-field result builds, kept from one result
// to the next of a file.
struct ResultTexts {
  std::string label;
  std::string message;  // JSON string body
  std::string part;
  std::string qualified;
  std::string function;
  std::string fingerprint;  // after the file's name
  std::string body;
};

// uri: the file's, as PathUri gives it.
void WriteUnplacedResult(JsonText& json, std::string_view key, std::string_view encoded, std::string_view report,
                         std::string_view file, std::string_view uri, std::string_view state, ResultTexts& t) {
  const audit::Context context = audit::DecodeContext(encoded);
  t.label.clear();
  AppendContextLabel(context, t.label);
  t.qualified.assign(file).append("/").append(report);
  // "KEY" is referenced in LABEL but not placed on REPORT of FILE. Its
  // parts escaped apart, so that the quotes around the key do not send
  // the whole text the long way.
  t.message.assign("\\\"");
  JsonText::AppendBody(key, t.message);
  t.message.append("\\\"");
  t.part.assign(" is referenced in ").append(t.label).append(" but not placed on ").append(report);
  t.part.append(" of ").append(file).append(".");
  JsonText::AppendBody(t.part, t.message);
  BeginRule(json, kUnplacedFieldRule, state);
  json.Key("message");
  json.BeginObject();
  json.Key("text");
  json.StringOfBody(t.message);
  json.EndObject();
  json.Key("locations");
  json.BeginArray();
  BeginLocationAt(json, uri);
  json.Key("logicalLocations");
  json.BeginArray();
  WriteLogicalLocation(json, report, t.qualified, "module");
  t.function.assign(t.qualified).append("/").append(t.label);
  WriteLogicalLocation(json, t.label, t.function, "function");
  json.EndArray();
  json.EndObject();
  json.EndArray();
  t.fingerprint.assign("|").append(report).append("|").append(key);
  WriteFileFingerprint(json, "unplacedField/v1", PortablePath(file), t.fingerprint, t.body);
  json.Key("properties");
  json.BeginObject();
  json.Field("key", key);
  json.Field("source", audit::SourceName(context.source));
  json.EndObject();
  json.EndObject();
}

// Appends the results of a file's unplaced fields to out, after a comma
// unless first. path: the file's, for its URI; json: empty room to build
// them in.
void UnplacedResults(const FileUnplaced& unplaced, const std::string& file, const std::string& path, bool first,
                     JsonText& json, std::string& out) {
  if (!first) json.NextValue();
  const std::string uri = PathUri(path);
  ResultTexts texts;
  for (std::size_t i = 0; i < unplaced.fields.size(); ++i) {
    const FileUnplaced::Field& field = unplaced.fields[i];
    if (i > 0) json.NextValue();
    WriteUnplacedResult(json, unplaced.Text(field.key, field.keySize), unplaced.Text(field.context, field.contextSize),
                        unplaced.reports[field.report], file, uri, field.state, texts);
  }
  out.append(json.Written());
}

}  // namespace

void SarifFindings::Write(const audit::UnplacedField& e) {
  const std::string_view key = e.key;
  const audit::Context& context = e.context;
  State& s = *state_;
  FileUnplaced& u = s.unplaced;
  // Consecutive fields of one report share its name.
  if (u.reports.empty() || u.reports.back() != s.report) u.reports.push_back(s.report);
  audit::EncodeContext(context, s.encoded);
  FileUnplaced::Field field;
  field.key = u.texts.size();
  field.keySize = key.size();
  u.texts.append(key);
  field.context = u.texts.size();
  field.contextSize = s.encoded.size();
  u.texts.append(s.encoded);
  field.report = u.reports.size() - 1;
  if (baseline_) {
    // A baseline names the main report by no name: a subreport may be
    // called mainReport.
    const std::string_view report = s.subreport ? std::string_view(s.report) : std::string_view();
    field.state = BaselineStateName(Baseline::StateOf(baseline_->baseline().FindUnplaced(s.file, report, key)));
  }
  u.fields.push_back(field);
}

void SarifFindings::Write(const audit::ReportFileEnded&) {
  State& s = *state_;
  if (!s.unplaced.empty()) {
    s.Post([unplaced = std::move(s.unplaced), file = s.file, path = s.path](bool first, JsonText& json,
                                                                             std::string& out) {
      UnplacedResults(unplaced, file, path, first, json, out);
    });
  }
  s.unplaced = FileUnplaced();
  s.inFile = false;
}

void SarifFindings::Write(const audit::ProcessingError& e) {
  const audit::ProcessingError& error = e;
  State& s = *state_;
  using audit::ErrorNumber;
  if (error.number == ErrorNumber::kBadArguments || error.number == ErrorNumber::kRunLogNotOpened) return;
  JsonText json;
  if (error.number == ErrorNumber::kReportNotProcessed && s.inFile) {
    const std::string_view kind = engine::ErrorKindName(error.kind);
    const std::string_view state =
        baseline_ ? BaselineStateName(Baseline::StateOf(baseline_->baseline().FindError(s.file, kind)))
                  : std::string_view();
    BeginResult(json, kReportNotProcessedRule,
                s.file + " was not audited: " + std::string(kind) + ": " + std::string(error.reason), state);
    WriteLocations(json, s.path);
    std::string body;
    WriteFileFingerprint(json, "reportNotProcessed/v1", PortablePath(s.file), {}, body);
    json.Key("properties");
    json.BeginObject();
    json.Field("kind", kind);
    json.EndObject();
  } else {
    // Outside any report file: the folder is the artifact.
    const std::string folder = RunErrorFolder(error, s.directory);
    BeginResult(json, kRunErrorRule, RunErrorMessage(error));
    WriteLocations(json, folder);
    WriteFingerprint(json, "runError/v1", std::to_string(static_cast<std::uint32_t>(error.number)) + "|" + folder);
  }
  json.EndObject();
  s.Post([text = std::string(json.Written())](bool first, JsonText&, std::string& out) {
    if (!first) out.push_back(',');
    out.append(text);
  });
}

// The results of the baseline that this run no longer has, after a comma
// unless first; folder: the one searched, which their paths are relative to.
void AbsentResults(const std::vector<const BaselineFinding*>& absent, const std::string& folder, bool first,
                   JsonText& json, std::string& out) {
  if (!first) json.NextValue();
  bool any = false;
  std::string body;
  for (const BaselineFinding* finding : absent) {
    if (any) json.NextValue();
    any = true;
    std::string relative = finding->file;
    if (platform::kPathSeparator != '/') std::replace(relative.begin(), relative.end(), '/', platform::kPathSeparator);
    const std::string path = folder.empty() ? relative : folder + platform::kPathSeparator + relative;
    if (finding->errorKind.empty()) {
      const std::string report = finding->report.empty() ? std::string("mainReport") : finding->report;
      BeginResult(json, kUnplacedFieldRule,
                  "\"" + finding->key + "\" was unplaced on " + report + " of " + finding->file +
                      " in the baseline and is no longer",
                  BaselineStateName(BaselineState::kAbsent));
      WriteLocations(json, path);
      WriteFileFingerprint(json, "unplacedField/v1", finding->file, "|" + report + "|" + finding->key, body);
      json.Key("properties");
      json.BeginObject();
      json.Field("key", finding->key);
      json.EndObject();
    } else {
      BeginResult(json, kReportNotProcessedRule,
                  finding->file + " was not audited in the baseline (" + finding->errorKind + ") and is no longer",
                  BaselineStateName(BaselineState::kAbsent));
      WriteLocations(json, path);
      WriteFileFingerprint(json, "reportNotProcessed/v1", finding->file, {}, body);
      json.Key("properties");
      json.BeginObject();
      json.Field("kind", finding->errorKind);
      json.EndObject();
    }
    json.EndObject();
  }
  out.append(json.Written());
}

bool SarifFindings::Finish(const audit::RunResult& result, const audit::Totals& totals) {
  State& s = *state_;
  if (baseline_) {
    if (std::vector<const BaselineFinding*> absent = baseline_->Absent(); !absent.empty())
      s.Post([absent = std::move(absent), folder = s.directory](bool first, JsonText& json, std::string& out) {
        AbsentResults(absent, folder, first, json, out);
      });
  }
  std::string commandLine;
  for (const std::string& argument : s.commandLine) commandLine += (commandLine.empty() ? "" : " ") + argument;
  // The invocation, as the one element of an array that the results'
  // array and the run's object are closed before.
  JsonText json;
  json.BeginArray();
  json.BeginObject();
  json.Key("executionSuccessful");
  json.Bool(result.reachedItsEnd);
  json.Key("exitCode");
  json.Int(result.exitStatus);
  json.Field("commandLine", commandLine);
  json.Key("arguments");
  json.BeginArray();
  for (const std::string& argument : s.commandLine) json.String(argument);
  json.EndArray();
  if (!s.startTime.empty()) json.Field("startTimeUtc", s.startTime);
  json.Key("properties");
  WriteTotals(json, totals);
  json.EndObject();
  json.EndArray();
  s.pieces.PostText("],\"invocations\":" + std::string(json.Written()) + "}]}\n");
  return s.pieces.Drain();
}

void SarifFindings::On(const audit::Event& event) {
  audit::Dispatch(event, [this](const auto& e) { Write(e); });
}

}  // namespace oskaran::outputs
