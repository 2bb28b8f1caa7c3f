// Checks the report of CurrentReport: every database field it refers to
// (subreport links, formulas, group names) must be placed on it as a field
// object. Writes the report's lines, counts the unplaced fields and returns
// their number. Engine failures other than those met on subreport links
// leave it, with the report line still open.
#pragma once

#include <cstdint>

namespace oskaran::check {

std::int32_t pCheckReport();

}  // namespace oskaran::check
