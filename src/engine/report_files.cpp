/*
 * Keeps one process-wide function that lists a report's files; while it is empty, as at the start,
 * the path itself is answered.
 */
#include "engine/report_files.h"

#include <utility>

namespace oskaran::engine {

namespace {

ReportFiles& Current() {
  static ReportFiles files;
  return files;
}

}  // namespace

void SetReportFiles(ReportFiles files) { Current() = std::move(files); }

std::vector<std::string> ReportFilesOf(const std::string& reportPath) {
  if (Current()) return Current()(reportPath);
  return {reportPath};
}

}  // namespace oskaran::engine
