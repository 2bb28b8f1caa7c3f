// What a run finds, as it finds it: the events that the run log, the
// console and any other output are written from. The stages of the audit
// (the report walk, the placement check) and the run driver report to one
// Listener; they know nothing of how, or whether, an event is written.
//
// Texts are views valid for the call only. Names and keys from the engine
// are UTF-8; paths and file names are as the system gave them. A listener
// may refuse an event of a report file by throwing a std::exception (the
// run log does past what one report file may add to it): the walk then
// abandons the file with error 4, as for any failure. An interruption
// (platform::Interrupted, no std::exception) passes through the walk and
// the check and ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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

struct ReportFields;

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

class Listener {
 public:
  virtual ~Listener() = default;

  // The run log is held and empty; the run begins.
  virtual void RunBegun(const RunHeader&) {}
  // The engine is ready: report files follow.
  virtual void ReportsBegun() {}
  // fileName: the entry's name in the folder; path: the folder and the name.
  virtual void ReportFileBegun(std::string_view /*fileName*/, std::string_view /*path*/) {}
  // The main report (subreport false) or one of its subreports, by name.
  virtual void ReportBegun(std::string_view /*name*/, bool /*subreport*/) {}
  virtual void UnplacedField(std::string_view /*key*/, const Context&) {}
  // unplaced: the report's unplaced fields.
  virtual void ReportEnded(std::int32_t /*unplaced*/) {}
  // unplaced: the fields that the file's completed checks found; whole:
  // whether every report of the file was checked.
  virtual void ReportFileEnded(std::int32_t /*unplaced*/, bool /*whole*/) {}
  virtual void Error(const ProcessingError&) {}
  // The last file is done; totals counts the whole run.
  virtual void RunEnded(const Totals&) {}

  // The detail of each report, beyond the findings: costly, so the walk
  // and the check report it only when a listener wants it.
  virtual bool WantsDetail() const { return false; }
  // How the file's main report was read ("report file", "dump"); not
  // reported when the engine does not tell.
  virtual void ReportRead(std::string_view /*how*/) {}
  // The report's database fields, handed over whole once compared (after
  // its unplaced fields, before its end): those it places and those it
  // references, with every context each is met in (report_record.h).
  virtual void ReportFieldsGathered(const std::shared_ptr<const ReportFields>& /*fields*/) {}
};

// Hands every event to each listener in turn, in the order they were
// added; one that throws stops the event there.
class Listeners final : public Listener {
 public:
  void Add(Listener& listener) {
    all_.push_back(&listener);
    if (listener.WantsDetail()) detail_.push_back(&listener);
  }

  void RunBegun(const RunHeader& h) override { Each([&](Listener& l) { l.RunBegun(h); }); }
  void ReportsBegun() override { Each([&](Listener& l) { l.ReportsBegun(); }); }
  void ReportFileBegun(std::string_view f, std::string_view p) override {
    Each([&](Listener& l) { l.ReportFileBegun(f, p); });
  }
  void ReportBegun(std::string_view n, bool s) override { Each([&](Listener& l) { l.ReportBegun(n, s); }); }
  void UnplacedField(std::string_view k, const Context& c) override {
    Each([&](Listener& l) { l.UnplacedField(k, c); });
  }
  void ReportEnded(std::int32_t u) override { Each([&](Listener& l) { l.ReportEnded(u); }); }
  void ReportFileEnded(std::int32_t u, bool w) override { Each([&](Listener& l) { l.ReportFileEnded(u, w); }); }
  void Error(const ProcessingError& e) override { Each([&](Listener& l) { l.Error(e); }); }
  void RunEnded(const Totals& t) override { Each([&](Listener& l) { l.RunEnded(t); }); }
  // The detail goes to those that want it alone: there is much of it.
  bool WantsDetail() const override { return !detail_.empty(); }
  void ReportRead(std::string_view h) override {
    for (Listener* listener : detail_) listener->ReportRead(h);
  }
  void ReportFieldsGathered(const std::shared_ptr<const ReportFields>& f) override {
    for (Listener* listener : detail_) listener->ReportFieldsGathered(f);
  }

 private:
  template <class Call>
  void Each(Call&& call) {
    for (Listener* listener : all_) call(*listener);
  }

  std::vector<Listener*> all_;
  std::vector<Listener*> detail_;  // those of all_ that want the detail
};

// Counts what the events say: the run's totals.
class Tally final : public Listener {
 public:
  void ReportFileBegun(std::string_view, std::string_view) override { ++totals_.totalReports; }
  void UnplacedField(std::string_view, const Context&) override { ++totals_.unplacedFields; }
  void ReportFileEnded(std::int32_t unplaced, bool whole) override {
    if (whole && unplaced != 0) ++totals_.invalidReports;
  }
  void Error(const ProcessingError&) override { ++totals_.processingErrors; }

  const Totals& totals() const { return totals_; }

 private:
  Totals totals_;
};

}  // namespace oskaran::audit
