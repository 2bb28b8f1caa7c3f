// Checks one report: each database field it refers to (in subreport
// links, formulas and group names) must be placed on it as a field object.
// Reports the report, its unplaced fields and its result to events, and
// returns the number of unplaced fields. Only a failure on a subreport
// object's links is absorbed; any other leaves the check after the report
// was begun and before it ended, for the walk to end with error 4.
#pragma once

#include <cstdint>

#include "audit/listener.h"
#include "audit/report_record.h"

namespace oskaran::audit {

std::int32_t pCheckReport(ReportRecord& record, Listener& events);

}  // namespace oskaran::audit
