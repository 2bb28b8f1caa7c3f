// Checks the report that CurrentReport points at: each database field it
// refers to (in subreport links, formulas and group names) must be placed
// on it as a field object. Writes the report's lines and returns the number
// of unplaced fields. Only a failure on a subreport object's links is
// absorbed; any other leaves the check with the report line still open, for
// the walk to end with error 4.
#pragma once

#include <cstdint>

namespace oskaran::check {

std::int32_t pCheckReport();

}  // namespace oskaran::check
