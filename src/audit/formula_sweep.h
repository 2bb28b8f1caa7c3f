// Hands every formula text of a report to a sink, always in the same
// order, each with the context that names where it comes from. A formula
// that cannot be read is passed over and the sweep goes on; a collection
// that cannot be read at all ends it with the engine's error.
#pragma once

#include "audit/references.h"
#include "engine/object.h"

namespace oskaran::audit {

void pSweepFormulas(const engine::Handle& report, FormulaSink& sink);

}  // namespace oskaran::audit
