// The files that opening a report reads, as the engine in use names them:
// the report file alone, unless the engine says otherwise (the dump engine
// adds the dump beside it). The run driver refuses a run log that is one
// of them, before it empties the log.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace oskaran::engine {

using ReportFiles = std::function<std::vector<std::string>(const std::string& reportPath)>;

// Null restores the report file alone.
void SetReportFiles(ReportFiles files);
std::vector<std::string> ReportFilesOf(const std::string& reportPath);

}  // namespace oskaran::engine
