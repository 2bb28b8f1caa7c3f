// The report engine over COM automation: an engine::Object that forwards
// every operation as one IDispatch::Invoke by dispatch identifier. Texts
// cross in the ANSI code page; a failed call becomes engine::Error.
#pragma once

#include "engine/object.h"

struct IDispatch;

namespace oskaran::engine::com {

// Wraps dispatch, taking over the one reference the caller holds; a null
// dispatch gives the empty handle.
Handle AdoptDispatch(IDispatch* dispatch);

}  // namespace oskaran::engine::com
