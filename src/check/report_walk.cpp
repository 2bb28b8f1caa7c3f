/*
 * Opens a report file, checks its main report, then opens and checks each subreport found on it,
 * adding up the unplaced fields. Each record is moved into ReportList and made current before its
 * check, because pCheckReport takes its input from CurrentReport alone.
 */
#include "check/report_walk.h"

#include <exception>

#include "check/placement_check.h"
#include "check/report_objects.h"
#include "check/report_record.h"
#include "engine/dispids.h"
#include "engine/operations.h"
#include "engine/runtime.h"
#include "run/error_reporter.h"
#include "run/run_state.h"

namespace oskaran::check {

lists::ListHeader<ReportRecord> ReportList;
ReportRecord* CurrentReport = nullptr;

namespace {

ReportRecord* AppendAndSelect(ReportRecord&& record) {
  CurrentReport = lists::ListAppend(ReportList, std::move(record));
  return CurrentReport;
}

}  // namespace

// The count lives outside the try block, so finished checks survive a failure: if the main report
// has 2 unplaced fields and a subreport then fails to open, 2 is returned, but invalidReports is
// not raised.
std::int32_t pProcessReport(const std::string& path) {
  ++run::Counters.totalReports;
  std::int32_t count = 0;
  try {
    ReportRecord main;
    main.name = path;
    lists::ListInit(main.PlacedFieldList);
    lists::ListInit(main.ReferencedFieldList);
    main.report = engine::OpenReport(*engine::ReportEngine, path);
    main.subreport = 0;
    const ReportRecord* mainRecord = AppendAndSelect(std::move(main));
    count = pCheckReport();

    // Only the main report's sections hold the subreports that are checked.
    ForEachReportObject(mainRecord->report, [&](const engine::Handle& object) {
      if (engine::Kind(object) != engine::kSubreportObjectKind) return;
      ReportRecord sub;
      sub.name = engine::SubreportName(object);
      lists::ListInit(sub.PlacedFieldList);
      lists::ListInit(sub.ReferencedFieldList);
      sub.report = engine::OpenSubreport(object);
      sub.subreport = 1;
      AppendAndSelect(std::move(sub));
      count += pCheckReport();
    });
    if (count != 0) ++run::Counters.invalidReports;
  } catch (const std::exception&) {
    run::ErrorReporter(run::kReportNotProcessed, run::kNoUsage, run::kRunGoesOn);
  }
  // Runs after success and failure alike; CurrentReport points into this list and must not outlive
  // its elements.
  lists::ListClear(ReportList);
  CurrentReport = nullptr;
  return count;
}

void ResetCheckState() {
  lists::ListClear(ReportList);
  CurrentReport = nullptr;
}

}  // namespace oskaran::check
