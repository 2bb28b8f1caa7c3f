/*
 * Turns an earlier findings document into a lookup table and sorts a run's events against it. Load
 * reads the whole file and hands its text to Parse, which checks format and version before
 * collecting findings through Add. Each finding is indexed under one identity string, and the
 * lookups build that string the same way, so a match is a single hash probe. BaselineTracker keeps
 * the file and report under way from the events that begin them, so those events must come before
 * the findings they cover; what stays unmarked at the end is absent.
 */
#include "outputs/baseline.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <memory>

#include "outputs/json_findings.h"
#include "outputs/json_text.h"

namespace oskaran::outputs {

namespace {

// A baseline is a run's document: a few megabytes for thousands of
// reports. A file far past that is not one.
constexpr std::uint64_t kMaxBaselineBytes = std::uint64_t{1} << 30;

// RapidJSON's FindMember requires an object, so the type test comes first. Null stands for both a
// wrong type and a missing name, which lets callers chain lookups without checking each level.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

// Takes the null that Member may give. The view points into the parsed document, so it must be
// copied to outlive it.
std::string_view Text(const rapidjson::Value* value) {
  return value && value->IsString() ? std::string_view(value->GetString(), value->GetStringLength())
                                    : std::string_view();
}

}  // namespace

std::string_view BaselineStateName(BaselineState state) {
  switch (state) {
    case BaselineState::kNew: return "new";
    case BaselineState::kUnchanged: return "unchanged";
    case BaselineState::kAbsent: return "absent";
  }
  return "new";
}

// Where the separator is already '/', a backslash is an ordinary character of a name and stays. On
// Windows, sub\a.rpt becomes sub/a.rpt.
std::string PortablePath(std::string_view fileName) {
  std::string path(fileName);
  if (platform::kPathSeparator != '/') std::replace(path.begin(), path.end(), platform::kPathSeparator, '/');
  return path;
}

// The length before the report name marks where it ends: report "ab" with key "c" gives "u2:abc"
// after the NUL, report "a" with key "bc" gives "u1:abc". The leading letter keeps a field and an
// error of one file apart.
std::string Baseline::Identity(const BaselineFinding& finding) {
  // NUL cannot stand in a path; keys and names are counted out.
  std::string identity = finding.file;
  identity.push_back('\0');
  identity.append(finding.errorKind.empty() ? "u" : "e");
  identity.append(std::to_string(finding.report.size())).push_back(':');
  identity.append(finding.report);
  identity.append(finding.key);
  identity.append(finding.errorKind);
  return identity;
}

// The index stored is the size before the append, so index_ and findings_ must grow together. The
// identity is built before the finding is moved from.
void Baseline::Add(BaselineFinding finding) {
  if (!index_.try_emplace(Identity(finding), findings_.size()).second) return;  // met twice, kept once
  findings_.push_back(std::move(finding));
}

std::size_t Baseline::Find(const std::string& identity) const {
  const auto found = index_.find(identity);
  return found == index_.end() ? kNone : found->second;
}

std::size_t Baseline::FindUnplaced(std::string_view fileName, std::string_view report, std::string_view key) const {
  return Find(Identity({PortablePath(fileName), std::string(report), std::string(key), {}}));
}

std::size_t Baseline::FindError(std::string_view fileName, std::string_view errorKind) const {
  return Find(Identity({PortablePath(fileName), {}, {}, std::string(errorKind)}));
}

std::optional<Baseline> Baseline::Parse(std::string_view text, std::string& why) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  if (document.HasParseError()) {
    why = "is not JSON (" + std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at offset " +
          std::to_string(document.GetErrorOffset()) + ")";
    return std::nullopt;
  }
  // A root that is not an object also ends here, since Member gives null for it and Text an empty
  // view.
  if (Text(Member(document, "format")) != "oskaran-findings") {
    why = "is not a findings document (its \"format\" is not \"oskaran-findings\")";
    return std::nullopt;
  }
  const rapidjson::Value* version = Member(document, "version");
  // GetInt is valid only after IsInt; a version written 1.0 is a double to RapidJSON and is
  // refused.
  if (!version || !version->IsInt() || version->GetInt() != kFindingsVersion) {
    why = "has a version this tool does not read (it reads version " + std::to_string(kFindingsVersion) + ")";
    return std::nullopt;
  }
  const rapidjson::Value* files = Member(document, "files");
  if (!files || !files->IsArray()) {
    why = "is not a findings document (no \"files\")";
    return std::nullopt;
  }
  Baseline baseline;
  for (const rapidjson::Value& file : files->GetArray()) {
    // Names keep their bytes (JsonText::Name); the path as this run's
    // findings look it up, '/' between folders, since the Windows tool
    // writes '\' and a baseline it wrote must match its own runs.
    const std::string path = PortablePath(JsonText::NameOfParsed(Text(Member(file, "path"))));
    if (path.empty()) continue;
    if (const rapidjson::Value* error = Member(file, "error"); error && error->IsObject())
      baseline.Add({path, {}, {}, std::string(Text(Member(*error, "kind")))});
    const rapidjson::Value* reports = Member(file, "reports");
    if (!reports || !reports->IsArray()) continue;
    for (const rapidjson::Value& report : reports->GetArray()) {
      // A missing name reads as empty, which stands for the main report.
      const std::string name(Text(Member(report, "name")));
      const rapidjson::Value* unplaced = Member(report, "unplaced");
      if (!unplaced || !unplaced->IsArray()) continue;
      for (const rapidjson::Value& field : unplaced->GetArray()) {
        const std::string_view key = Text(Member(field, "key"));
        if (!key.empty()) baseline.Add({path, name, std::string(key), {}});
      }
    }
  }
  return baseline;
}

std::optional<Baseline> Baseline::Load(platform::System& system, const std::string& path, std::string& why) {
  platform::FileError error;
  const std::unique_ptr<platform::ByteSource> source = system.OpenForReading(path, error);
  if (!source) {
    why = "cannot be read (" + error.reason + ")";
    return std::nullopt;
  }
  // Tested before the buffer is allocated, so the size a file claims cannot demand more than the
  // limit.
  if (source->Size() > kMaxBaselineBytes) {
    why = "is larger than a findings document can be";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(source->Size()), '\0');
  std::size_t got = 0;
  if (!source->ReadAt(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}, got) || got != text.size()) {
    why = "cannot be read whole";
    return std::nullopt;
  }
  return Parse(text, why);
}

// A finding met twice counts twice as unchanged but marks a single entry; counted is touched only
// for a new one.
void BaselineTracker::Met(std::size_t found, std::int32_t& counted) {
  if (found == Baseline::kNone) {
    ++counted;
    return;
  }
  ++unchanged_;
  met_[found] = true;
}

void BaselineTracker::On(const audit::Event& event) {
  if (const auto* file = std::get_if<audit::ReportFileBegun>(&event)) {
    file_.assign(file->fileName);
  } else if (const auto* report = std::get_if<audit::ReportBegun>(&event)) {
    report_.assign(report->subreport ? report->name : std::string_view());
  } else if (const auto* unplaced = std::get_if<audit::UnplacedField>(&event)) {
    Met(baseline_.FindUnplaced(file_, report_, unplaced->key), newUnplaced_);
  } else if (const auto* error = std::get_if<audit::ProcessingError>(&event)) {
    // An empty file_ means no report file is under way, so such an error has no identity to look
    // up.
    if (error->number == audit::ErrorNumber::kReportNotProcessed && !file_.empty())
      Met(baseline_.FindError(file_, engine::ErrorKindName(error->kind)), newErrors_);
    else
      ++newErrors_;  // an error of the run, which no baseline holds
  } else if (std::holds_alternative<audit::ReportFileEnded>(event)) {
    file_.clear();
  }
}

// The pointers lead into the baseline's own vector, in document order, and hold only while that
// baseline lives unchanged.
std::vector<const BaselineFinding*> BaselineTracker::Absent() const {
  std::vector<const BaselineFinding*> absent;
  for (std::size_t i = 0; i < met_.size(); ++i)
    if (!met_[i]) absent.push_back(&baseline_.findings()[i]);
  return absent;
}

}  // namespace oskaran::outputs
