#include "run/sarif_findings.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "audit/references.h"
#include "run/directory_scan.h"
#include "run/json_findings.h"
#include "run/json_text.h"
#include "run/output_thread.h"
#include "run/run_log.h"

namespace oskaran::run {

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
  std::vector<std::string> commandLine;
  std::string startTime;
  std::string file;     // the report file under way, as the run names it
  std::string path;     // and its path
  std::string report;   // the report under way, as the run log names it
  bool inFile = false;
  std::vector<Unplaced> unplaced;  // of the file under way
  std::string encoded;             // scratch

  // Results go out as they come, between the log's start and its end.
  void Post(std::function<std::string()> results) {
    const bool first = !anyResult;
    anyResult = true;
    thread.Post([results = std::move(results), first] {
      std::string text = results();
      if (!first) text.insert(text.begin(), ',');
      return text;
    });
  }
};

SarifFindings::SarifFindings(std::ostream& out, const CommandLine& line) : state_(std::make_unique<State>(out)) {
  state_->directory = StripQuotes(line.directory);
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
  json.Key("rules");
  WriteRules(json);
  json.EndObject();
  json.EndObject();
  json.Field("columnKind", "utf16CodeUnits");
  json.Key("results");
  json.BeginArray();
  state_->thread.Post([text = std::string(json.Written())] { return text; });
}

SarifFindings::~SarifFindings() = default;

void SarifFindings::RunBegun(const audit::RunHeader& header) {
  state_->commandLine.assign(header.argv, header.argv + header.argc);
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

// A result's start: its rule, level and message. Viewers show the text as
// a sentence: it ends with a period.
void BeginResult(JsonText& json, Rule rule, std::string_view message) {
  json.BeginObject();
  json.Field("ruleId", kRules[rule].id);
  json.Key("ruleIndex");
  json.Int(rule);
  json.Field("level", "error");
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
  std::string message;
  std::string qualified;
  std::string function;
  std::string fingerprint;
};

// uri: the file's, as PathUri gives it.
void WriteUnplacedResult(JsonText& json, const Unplaced& field, const std::string& file, std::string_view uri,
                         ResultTexts& t) {
  const audit::Context context = audit::DecodeContext(field.context);
  t.label.clear();
  AppendContextLabel(context, t.label);
  t.qualified.assign(file).append("/").append(field.report);
  t.message.assign("\"").append(field.key).append("\" is referenced in ").append(t.label);
  t.message.append(" but not placed on ").append(field.report).append(" of ").append(file).append(".");
  BeginResult(json, kUnplacedFieldRule, t.message);
  json.Key("locations");
  json.BeginArray();
  BeginLocationAt(json, uri);
  json.Key("logicalLocations");
  json.BeginArray();
  WriteLogicalLocation(json, field.report, t.qualified, "module");
  t.function.assign(t.qualified).append("/").append(t.label);
  WriteLogicalLocation(json, t.label, t.function, "function");
  json.EndArray();
  json.EndObject();
  json.EndArray();
  t.fingerprint.assign(file).append("|").append(field.report).append("|").append(field.key);
  WriteFingerprint(json, "unplacedField/v1", t.fingerprint);
  json.Key("properties");
  json.BeginObject();
  json.Field("key", field.key);
  json.Field("source", audit::SourceName(context.source));
  json.EndObject();
  json.EndObject();
}

}  // namespace

void SarifFindings::UnplacedField(std::string_view key, const audit::Context& context) {
  State& s = *state_;
  audit::EncodeContext(context, s.encoded);
  s.unplaced.push_back({std::string(key), s.encoded, s.report});
}

void SarifFindings::ReportFileEnded(std::int32_t, bool) {
  State& s = *state_;
  if (!s.unplaced.empty()) {
    s.Post([fields = std::move(s.unplaced), file = s.file, path = s.path] {
      JsonText json(fields.size() * 1024);
      const std::string uri = PathUri(path);
      ResultTexts texts;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) json.NextValue();
        WriteUnplacedResult(json, fields[i], file, uri, texts);
      }
      return std::string(json.Written());
    });
  }
  s.unplaced.clear();
  s.inFile = false;
}

void SarifFindings::Error(const audit::ProcessingError& error) {
  State& s = *state_;
  using audit::ErrorNumber;
  if (error.number == ErrorNumber::kBadArguments || error.number == ErrorNumber::kRunLogNotOpened) return;
  JsonText json;
  if (error.number == ErrorNumber::kReportNotProcessed && s.inFile) {
    const std::string_view kind = engine::ErrorKindName(error.kind);
    BeginResult(json, kReportNotProcessedRule,
                s.file + " was not audited: " + std::string(kind) + ": " + std::string(error.reason));
    WriteLocations(json, s.path);
    WriteFingerprint(json, "reportNotProcessed/v1", s.file);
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
  s.Post([text = std::string(json.Written())] { return text; });
}

bool SarifFindings::Finish(int exitStatus, const audit::Totals& totals) {
  State& s = *state_;
  std::string commandLine;
  for (const std::string& argument : s.commandLine) commandLine += (commandLine.empty() ? "" : " ") + argument;
  // The invocation, as the one element of an array that the results'
  // array and the run's object are closed before.
  JsonText json;
  // 17 to 23: the run reached its end and found what it was asked to fail for.
  const bool reachedItsEnd = exitStatus == 0 || (exitStatus > kFailureStatusBase && exitStatus < kFailureStatusBase + 8);
  json.BeginArray();
  json.BeginObject();
  json.Key("executionSuccessful");
  json.Bool(reachedItsEnd);
  json.Key("exitCode");
  json.Int(exitStatus);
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
  const std::string end = "],\"invocations\":" + std::string(json.Written()) + "}]}\n";
  s.thread.Post([end] { return end; });
  return s.thread.Drain();
}

}  // namespace oskaran::run
