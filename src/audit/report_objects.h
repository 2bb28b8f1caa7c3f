// The one walk over a report's objects: every report object of every
// section, in section then object order, an empty item passed over. Each
// Count is read again before every pass. A collection past the 16-bit index
// fails the whole walk (engine::TooManyItems) before any of its items is
// taken, so that no report is audited in part.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/operations.h"

namespace oskaran::audit {

template <class Visit>
void ForEachReportObject(const engine::Handle& report, Visit&& visit) {
  const engine::Handle sections = engine::Sections(report);
  for (std::int32_t s = 1; s <= engine::CountI2(sections); ++s) {
    const engine::Handle objects = engine::ReportObjects(engine::ItemI2(sections, s));
    for (std::int32_t o = 1; o <= engine::CountI2(objects); ++o) {
      const engine::Handle object = engine::ItemI2(objects, o);
      if (object) visit(object);
    }
  }
}

}  // namespace oskaran::audit
