// The engine of the Windows build: the installed runtime, created by COM
// from the class registered under the ProgID, in process or as a local
// server, through its IDispatch.
#pragma once

#include "engine/provider.h"

namespace oskaran::engine::com {

class ComProvider final : public Provider {
 public:
  platform::HResult CreateDispatch(const char* progId, Handle& out) override;
};

}  // namespace oskaran::engine::com
