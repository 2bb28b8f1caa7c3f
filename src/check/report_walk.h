// Audits one report file: its main report, then each subreport placed on
// the main report's sections. A failure anywhere abandons the file with
// error 4. Returns the number of unplaced fields that the completed checks
// found.
#pragma once

#include <cstdint>
#include <string>

namespace oskaran::check {

std::int32_t pProcessReport(const std::string& path);

}  // namespace oskaran::check
