// How many items an audit of a report goes through, so that a reader can
// refuse a report whose audit would last for hours.
#pragma once

#include <cstddef>

#include "engine/model/report_model.h"

namespace oskaran::model {

// The main report's areas, sections and report objects, and for every
// subreport object of the main report the subreport that it names (opened
// and checked once per object, the first of that name) with its items.
std::size_t ItemVisits(const Report& main);

}  // namespace oskaran::model
