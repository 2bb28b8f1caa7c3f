// Hands every formula text of one report to the scanner, in a fixed order,
// with ReferenceContext set to the label of its source: record and group
// selection formulas, named formulas, group name fields, running totals,
// then the 83 condition formula types on every area, every section and
// each section's report objects. Failures are absorbed at the level of a
// source, an item or a type; those met taking GroupNameFields,
// RunningTotalFields, Areas or Sections, their Count, or a group name's
// label leave the sweep.
#pragma once

#include "engine/object.h"
#include "formula/references.h"

namespace oskaran::formula {

void pSweepFormulas(const engine::Handle& report, Scanner scan, Recorder record);

}  // namespace oskaran::formula
