// Takes one report file from opening to release: checks the main report,
// then every subreport found on the main report's sections, and turns any
// failure into error 4 for the file. Returns the sum of the completed
// checks' unplaced-field counts.
#pragma once

#include <cstdint>
#include <string>

namespace oskaran::check {

std::int32_t pProcessReport(const std::string& path);

}  // namespace oskaran::check
