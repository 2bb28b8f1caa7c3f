// The engine of the Windows build: the installed runtime, created by COM
// from the class registered under the ProgID, in process or as a local
// server, through its IDispatch. The thread that drives it is a
// single-threaded apartment (COINIT_APARTMENTTHREADED, speed over memory);
// a thread already in one is no failure, one in another apartment is.
#pragma once

#include "engine/provider.h"

namespace oskaran::engine::com {

class ComProvider final : public Provider {
 public:
  bool StartOnThread() override;
  void StopOnThread() override;
  platform::HResult CreateDispatch(const char* progId, Handle& out) override;
};

}  // namespace oskaran::engine::com
