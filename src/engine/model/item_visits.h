// How much an audit of a report goes through, so that a reader can refuse a
// report whose audit would last for hours.
#pragma once

#include <cstddef>

#include "engine/model/report_model.h"

namespace oskaran::model {

// What one report file's audit may go through, whichever reader built it:
// real reports stay far below both, and no file, however built, makes one
// audit last for hours.
inline constexpr std::size_t kMaxItemVisits = 100000;
inline constexpr std::size_t kMaxScannedTextBytes = std::size_t{16} << 20;  // one dump's worth

struct AuditWork {
  std::size_t itemVisits = 0;  // reports, areas, sections and report objects
  std::size_t textBytes = 0;   // formulas and names scanned or used as labels
};

// The main report's items and texts, and for every subreport object of the
// main report the subreport that it names (opened and checked once per
// object, the first of that name) with its items and texts. The field names
// of the links that feed a subreport count with it: the main report's check
// scans them once for every object that names it.
AuditWork AuditWorkOf(const Report& main);

// Throws engine::Error when the audit of main would go past either bound.
void CheckAuditWork(const Report& main);

}  // namespace oskaran::model
