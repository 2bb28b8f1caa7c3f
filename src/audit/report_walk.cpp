/*
 * Opens a file's main report and has it checked, then does the same for each subreport found on
 * its sections, keeping the records in one list and adding up what the checks return. One try
 * block covers opening, checking and walking, so the first std::exception ends the file and goes
 * to the listener as a ProcessingError. The listener gets ReportFileBegun first and
 * ReportFileEnded last, after such a failure too.
 */
#include "audit/report_walk.h"

#include <exception>
#include <new>

#include "audit/placement_check.h"
#include "audit/report_objects.h"
#include "audit/report_record.h"
#include "engine/dispids.h"
#include "engine/operations.h"
#include "lists/list_store.h"

namespace oskaran::audit {

ProcessingError NotProcessed(const std::exception& failure) {
  ProcessingError error;
  error.number = ErrorNumber::kReportNotProcessed;
  error.reason = failure.what();
  // A failure of none of the types tested here keeps the kind that ProcessingError starts with.
  if (dynamic_cast<const std::bad_alloc*>(&failure)) {
    error.reason = "out of memory";
    error.kind = engine::ErrorKind::kBoundExceeded;
  } else if (const auto* engineError = dynamic_cast<const engine::Error*>(&failure))
    error.kind = engineError->kind();
  else if (dynamic_cast<const TooManyReferences*>(&failure) || dynamic_cast<const std::length_error*>(&failure))
    error.kind = engine::ErrorKind::kBoundExceeded;
  return error;
}

FileWalked pProcessReport(const engine::Handle& application, std::string_view fileName, const std::string& path,
                          Listener& events) {
  events.On(ReportFileBegun{fileName, path});
  // The records of the file, main report first; the main report's handle
  // stays open while its subreports are checked.
  lists::ListHeader<ReportRecord> records;
  FileWalked walked;
  std::int32_t& count = walked.unplaced;
  bool whole = false;
  try {
    ReportRecord main;
    main.name = path;
    main.report = engine::OpenReport(application, path);
    // Read before the check, so the figure is returned even when the check throws.
    walked.held = engine::HeldBytes(main.report);
    if (events.WantsDetail()) {
      std::string how;
      try {
        how = engine::ReadFrom(main.report);
      } catch (const engine::Error&) {
        // the runtime does not tell
      }
      if (!how.empty()) events.On(ReportRead{how});
    }
    ReportRecord& mainRecord = *lists::ListAppend(records, std::move(main));
    count = pCheckReport(mainRecord, events);

    // Only the main report's sections hold the subreports that are checked.
    ForEachReportObject(mainRecord.report, [&](const engine::Handle& object) {
      if (engine::ObjectKindOf(object) != engine::ObjectKind::kSubreport) return;
      ReportRecord sub;
      sub.name = engine::SubreportName(object);
      sub.report = engine::OpenSubreport(object);
      sub.subreport = true;
      // The sum grows only when a check returns: with 2 from the main report, 3 from the first
      // subreport and a throw in the second, the file ends with 5 and whole false.
      count += pCheckReport(*lists::ListAppend(records, std::move(sub)), events);
    });
    whole = true;
  } catch (const std::exception& failure) {
    events.On(NotProcessed(failure));
  }
  lists::ListClear(records);
  events.On(ReportFileEnded{count, whole});
  return walked;
}

}  // namespace oskaran::audit
