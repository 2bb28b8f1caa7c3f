// Hands every formula text of a report to the scanner, always in the same
// order, with ReferenceContext naming where the text comes from. A formula
// that cannot be read is passed over and the sweep goes on; a collection
// that cannot be read at all ends it with the engine's error.
#pragma once

#include "engine/object.h"
#include "formula/references.h"

namespace oskaran::formula {

void pSweepFormulas(const engine::Handle& report, Scanner scan, Recorder record);

}  // namespace oskaran::formula
