// What a run finds, as it finds it: the events that the run log, the
// console and any other output are written from, each a value of one
// type (Event). The stages of the audit (the report walk, the placement
// check) and the run driver report to one Listener; they know nothing of
// how, or whether, an event is written.
//
// Texts are views valid for the call only. Names and keys from the engine
// are UTF-8; paths and file names are as the system gave them. A listener
// may refuse an event of a report file by throwing a std::exception (the
// run log does past what one report file may add to it): the walk then
// abandons the file with error 4, as for any failure. An interruption
// (platform::Interrupted, no std::exception) passes through the walk and
// the check and ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "audit/where_used_uses.h"
#include "engine/error.h"
#include "platform/platform.h"

namespace oskaran::audit {

// The error numbers of the run. A fatal one ends the run, with its number
// as exit status (kBadArguments excepted: see the run driver).
enum class ErrorNumber : std::uint32_t {
  kBadArguments = 0,         // the command line; fatal
  kComNotInitialized = 1,    // fatal
  kEngineNotCreated = 2,
  kEngineNotStopped = 3,
  kReportNotProcessed = 4,
  kRunLogNotOpened = 5,      // fatal
  kSearchEndedBadly = 14,
  kSearchNotStarted = 15,    // fatal
  kFolderNotSearched = 16,   // a subfolder (/RECURSE)
};

constexpr bool IsFatal(ErrorNumber number) {
  return number == ErrorNumber::kBadArguments || number == ErrorNumber::kComNotInitialized ||
         number == ErrorNumber::kRunLogNotOpened || number == ErrorNumber::kSearchNotStarted;
}

struct ProcessingError {
  ErrorNumber number = ErrorNumber::kReportNotProcessed;
  // Error 4: what failed, and why, in the engine's words.
  engine::ErrorKind kind = engine::ErrorKind::kOperationFailed;
  std::string_view reason;
  // Errors 14 and 15: the system's error code of the search.
  std::uint32_t systemCode = 0;
  // Error 5: the file that cannot be opened or written, when not the run
  // log; errors 14 and 15: the pattern searched.
  std::string_view file;
};

// Where a referenced field was met first.
enum class Source : std::uint8_t {
  kRecordSelection,   // the report's record selection formula
  kGroupSelection,    // its group selection formula
  kNamedFormula,      // name: the formula's
  kGroupFormula,      // name: the group's label
  kRunningTotal,      // name: the running total's
  kAreaCondition,     // name: the area's; condition: the formula type's
  kSectionCondition,  // name: the section's; condition: the formula type's
  kObjectCondition,   // name: the report object's; condition: the formula type's
  kSubreportLink,     // name: the subreport that the link feeds
  kGroupName,         // name: the group name field's
};

// The source's name in machine-readable outputs.
constexpr std::string_view SourceName(Source source) {
  switch (source) {
    case Source::kRecordSelection: return "recordSelection";
    case Source::kGroupSelection: return "groupSelection";
    case Source::kNamedFormula: return "namedFormula";
    case Source::kGroupFormula: return "groupFormula";
    case Source::kRunningTotal: return "runningTotal";
    case Source::kAreaCondition: return "areaCondition";
    case Source::kSectionCondition: return "sectionCondition";
    case Source::kObjectCondition: return "objectCondition";
    case Source::kSubreportLink: return "subreportLink";
    case Source::kGroupName: return "groupName";
  }
  return "unknown";
}

struct Context {
  Source source = Source::kRecordSelection;
  std::string_view name;
  std::string_view condition;

  friend bool operator==(const Context&, const Context&) = default;
};

class ReportFields;

struct RunHeader {
  int argc = 0;
  const char* const* argv = nullptr;
  platform::SystemTime time;
};

struct Totals {
  std::int32_t processingErrors = 0;
  std::int32_t unplacedFields = 0;
  std::int32_t invalidReports = 0;
  std::int32_t totalReports = 0;

  friend bool operator==(const Totals&, const Totals&) = default;
};

// How a run ended, as its outputs record it: the exit status, and whether
// the run reached its end (whatever it found there).
struct RunResult {
  int exitStatus = 0;
  bool reachedItsEnd = false;
};

// The events, in the order a run reports them.

// The run log is held and empty; the run begins.
struct RunBegun {
  RunHeader header;
};
// The engine is ready: report files follow.
struct ReportsBegun {};
// fileName: the entry's name in the folder; path: the folder and the name.
struct ReportFileBegun {
  std::string_view fileName;
  std::string_view path;
};
// The main report (subreport false) or one of its subreports, by name.
struct ReportBegun {
  std::string_view name;
  bool subreport = false;
};
struct UnplacedField {
  std::string_view key;
  Context context;
};
// unplaced: the report's unplaced fields.
struct ReportEnded {
  std::int32_t unplaced = 0;
};
// unplaced: the fields that the file's completed checks found; whole:
// whether every report of the file was checked.
struct ReportFileEnded {
  std::int32_t unplaced = 0;
  bool whole = false;
};
// An error is a ProcessingError (above).
// The last file is done; totals counts the whole run.
struct RunEnded {
  Totals totals;
};

// The detail of each report, beyond the findings: costly, so the walk and
// the check report it only when a listener wants it.
// How the file's main report was read ("report file", "dump"); not
// reported when the engine does not tell.
struct ReportRead {
  std::string_view how;
};
// The report's database fields, handed over whole once compared (after
// its unplaced fields, before its end): those it places and those it
// references, with every context each is met in (report_record.h).
struct ReportFieldsGathered {
  std::shared_ptr<const ReportFields> fields;
};

// Where the report uses its database (engine/where_used.h) and the uses
// of its columns, made on the walk's thread, right after its ReportBegun,
// to the listeners that want it alone (WantsWhereUsed); null when the
// engine does not tell (the runtime).
struct ReportWhereUsed {
  std::shared_ptr<const ReportUses> uses;
};

using Event = std::variant<RunBegun, ReportsBegun, ReportFileBegun, ReportBegun, UnplacedField, ReportEnded,
                           ReportFileEnded, ProcessingError, RunEnded, ReportRead, ReportFieldsGathered,
                           ReportWhereUsed>;

constexpr bool IsDetail(const Event& event) {
  return std::holds_alternative<ReportRead>(event) || std::holds_alternative<ReportFieldsGathered>(event);
}
constexpr bool IsWhereUsed(const Event& event) { return std::holds_alternative<ReportWhereUsed>(event); }

// What a listener refuses of one report file (std::exception), for a walk
// recorded away from it (file_events.h) that must be refused as soon as
// it would be: the weight of each event, and the most that a file's
// events may weigh. weigh is called on the walk's thread.
struct FileBound {
  std::size_t most = SIZE_MAX;
  std::size_t (*weigh)(const Event&) = nullptr;
};

// Handles an event by the overload of handle that takes it; events
// without one are passed over.
template <class Handler>
void Dispatch(const Event& event, Handler&& handle) {
  std::visit(
      [&](const auto& e) {
        if constexpr (std::is_invocable_v<Handler&, decltype(e)>) handle(e);
      },
      event);
}

class Listener {
 public:
  virtual ~Listener() = default;

  // Texts of the event are views valid for the call only.
  virtual void On(const Event& event) = 0;
  // Whether the detail events are wanted.
  virtual bool WantsDetail() const { return false; }
  // Whether ReportWhereUsed is wanted; the engine is then asked to read it.
  virtual bool WantsWhereUsed() const { return false; }
  virtual FileBound Bound() const { return {}; }
};

// Hands every event to each listener in turn, in the order they were
// added; one that throws stops the event there. The detail goes to those
// that want it alone: there is much of it.
class Listeners final : public Listener {
 public:
  void Add(Listener& listener) {
    all_.push_back(&listener);
    if (listener.WantsDetail()) detail_.push_back(&listener);
    if (listener.WantsWhereUsed()) whereUsed_.push_back(&listener);
    if (const FileBound bound = listener.Bound(); bound.weigh) bounds_.push_back(bound);
  }

  void On(const Event& event) override {
    for (Listener* listener : IsDetail(event) ? detail_ : IsWhereUsed(event) ? whereUsed_ : all_)
      listener->On(event);
  }
  bool WantsDetail() const override { return !detail_.empty(); }
  bool WantsWhereUsed() const override { return !whereUsed_.empty(); }
  // The bounds of every listener that has one.
  const std::vector<FileBound>& Bounds() const { return bounds_; }

 private:
  std::vector<Listener*> all_;
  std::vector<Listener*> detail_;  // those of all_ that want the detail
  std::vector<Listener*> whereUsed_;  // those of all_ that want ReportWhereUsed
  std::vector<FileBound> bounds_;
};

// Counts what the events say: the run's totals.
class Tally final : public Listener {
 public:
  void On(const Event& event) override {
    Dispatch(event, [this](const auto& e) { Count(e); });
  }

  const Totals& totals() const { return totals_; }

 private:
  void Count(const ReportFileBegun&) { ++totals_.totalReports; }
  void Count(const UnplacedField&) { ++totals_.unplacedFields; }
  void Count(const ReportFileEnded& e) {
    if (e.whole && e.unplaced != 0) ++totals_.invalidReports;
  }
  void Count(const ProcessingError&) { ++totals_.processingErrors; }
  template <class Other>
  void Count(const Other&) {}

  Totals totals_;
};

}  // namespace oskaran::audit
