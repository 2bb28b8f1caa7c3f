#include "run/directory_scan.h"

#include "audit/report_walk.h"
#include "engine/runtime.h"
#include "platform/platform.h"
#include "run/error_reporter.h"

namespace oskaran::run {

namespace {

bool EndsInRpt(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".rpt") == 0;
}

audit::ProcessingError SearchError(audit::ErrorNumber number, std::uint32_t code, const std::string& pattern) {
  audit::ProcessingError error;
  error.number = number;
  error.systemCode = code;
  error.file = pattern;
  return error;
}

}  // namespace

std::string StripQuotes(const std::string& text) {
  std::string result = text;
  if (!result.empty() && result.back() == '"') result.pop_back();
  if (!result.empty() && result.front() == '"') result.erase(0, 1);
  return result;
}

bool ScanWouldRead(RunContext& run, const LogStream& file) {
  const std::string directory = StripQuotes(run.commandLine.directory);
  platform::FindData entry;
  std::uint32_t error = 0;
  platform::FileSearchHandle search =
      run.system.FindFirst(directory + platform::kPathSeparator + "*.rpt", entry, error);
  if (!search) return false;  // the scan itself reports it
  do {
    if (!EndsInRpt(entry.fileName)) continue;
    for (const std::string& report : run.engines.FilesRead(directory + platform::kPathSeparator + entry.fileName))
      if (file.SameFile(report)) return true;
  } while (run.system.FindNext(*search, entry, error));
  return false;
}

// Pattern and paths are kept whole however long they get: a cut could make
// them name another file or folder. The search or the engine then refuses
// what the system cannot reach.
bool pScanDirectory(RunContext& run) {
  const std::string directory = StripQuotes(run.commandLine.directory);
  const std::string pattern = directory + platform::kPathSeparator + "*.rpt";

  platform::FindData entry;
  std::uint32_t searchError = 0;
  platform::FileSearchHandle search = run.system.FindFirst(pattern, entry, searchError);
  if (!search) ErrorReporter(run, SearchError(audit::ErrorNumber::kSearchNotStarted, searchError, pattern));

  engine::Runtime runtime;
  switch (engine::pStartRDC(run.system, run.engines, runtime)) {
    case engine::StartStatus::kStarted: break;
    case engine::StartStatus::kComRefused: ErrorReporter(run, audit::ErrorNumber::kComNotInitialized); break;
    case engine::StartStatus::kNotCreated: ErrorReporter(run, audit::ErrorNumber::kEngineNotCreated); return false;
  }

  run.events.ReportsBegun();
  // Once the run log has failed the run has too: auditing more is lost work.
  bool logFailed = false;
  do {
    if ((logFailed = run.log.failed())) break;
    if (!EndsInRpt(entry.fileName)) continue;
    const std::string path = directory + platform::kPathSeparator + entry.fileName;
    audit::pProcessReport(runtime.application, entry.fileName, path, run.events);
  } while (run.system.FindNext(*search, entry, searchError));
  if (!logFailed) {
    search.reset();
    if (searchError != platform::kERROR_NO_MORE_FILES)
      ErrorReporter(run, SearchError(audit::ErrorNumber::kSearchEndedBadly, searchError, pattern));
  }

  if (!engine::pStopRDC(run.system, runtime)) ErrorReporter(run, audit::ErrorNumber::kEngineNotStopped);
  return true;
}

}  // namespace oskaran::run
