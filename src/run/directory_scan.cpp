#include "run/directory_scan.h"

#include <memory>

#include "check/report_walk.h"
#include "engine/report_files.h"
#include "engine/runtime.h"
#include "platform/platform.h"
#include "run/error_reporter.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace oskaran::run {

namespace {

struct SearchCloser {
  void operator()(platform::FileSearch* search) const { platform::FindEnd(search); }
};
using Search = std::unique_ptr<platform::FileSearch, SearchCloser>;

bool EndsInRpt(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".rpt") == 0;
}

}  // namespace

std::string StripQuotes(const std::string& text) {
  std::string result = text;
  if (!result.empty() && result.back() == '"') result.pop_back();
  if (!result.empty() && result.front() == '"') result.erase(0, 1);
  return result;
}

bool ScanWouldRead(const LogStream& log) {
  const std::string directory = StripQuotes(ReportDirectory);
  platform::FindData entry;
  Search search(platform::FindFirst(directory + platform::kPathSeparator + "*.rpt", entry));
  if (!search) return false;  // the scan itself reports it
  do {
    if (!EndsInRpt(entry.fileName)) continue;
    for (const std::string& file : engine::ReportFilesOf(directory + platform::kPathSeparator + entry.fileName))
      if (log.SameFile(file)) return true;
  } while (platform::FindNext(search.get(), entry));
  return false;
}

// Pattern and paths are kept whole however long they get: a cut could make
// them name another file or folder. The search or the engine then refuses
// what the system cannot reach.
std::int32_t pScanDirectory() {
  const std::string directory = StripQuotes(ReportDirectory);
  const std::string pattern = directory + platform::kPathSeparator + "*.rpt";

  platform::FindData entry;
  Search search(platform::FindFirst(pattern, entry));
  if (!search) {
    SearchErrorCode = platform::LastError();
    ErrorReporter(kSearchNotStarted, kNoUsage, kEndRun);
  }

  if (!engine::pStartRDC()) return 0;

  WriteListTitle();
  // Once the run log has failed the run has too: auditing more is lost work.
  bool logFailed = false;
  do {
    if ((logFailed = RunLog.failed())) break;
    if (!EndsInRpt(entry.fileName)) continue;
    WriteFileLine(entry.fileName);
    const std::string path = directory + platform::kPathSeparator + entry.fileName;
    PrintPathLine(path);
    StartReportFileLog();
    WriteFileResultLine(check::pProcessReport(path));
  } while (platform::FindNext(search.get(), entry));
  if (!logFailed) {
    SearchErrorCode = platform::LastError();
    search.reset();
    if (SearchErrorCode != platform::kERROR_NO_MORE_FILES) ErrorReporter(kSearchEndedBadly, kNoUsage, kRunGoesOn);
  }

  engine::pStopRDC();
  return 1;
}

}  // namespace oskaran::run
