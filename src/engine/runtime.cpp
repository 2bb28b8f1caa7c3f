#include "engine/runtime.h"

#include <exception>

#include "engine/operations.h"

namespace oskaran::engine {

namespace {

struct NeverClosable : std::exception {};

}  // namespace

StartStatus pStartRDC(platform::System& system, Provider& provider, Runtime& runtime) {
  const platform::HResult hr =
      system.ComInitialize(platform::kCOINIT_APARTMENTTHREADED | platform::kCOINIT_SPEED_OVER_MEMORY);
  if (hr != platform::kS_OK && hr != platform::kS_FALSE) return StartStatus::kComRefused;
  runtime.comStarted = true;
  try {
    if (provider.CreateDispatch(kRuntimeProgId, runtime.application) >= 0 && runtime.application)
      return StartStatus::kStarted;
  } catch (const std::exception&) {
  }
  // Nothing else is asked of a runtime that did not start, so its handle
  // and the thread's COM use are given back here.
  runtime.application.Reset();
  runtime.comStarted = false;
  system.ComUninitialize();
  return StartStatus::kNotCreated;
}

bool pStopRDC(platform::System& system, Runtime& runtime) {
  bool stopped = true;
  try {
    int waits = 0;
    while (runtime.application && !CanClose(runtime.application)) {
      if (waits++ == kMaxCanCloseWaits) throw NeverClosable();
      if (system.Interruption() != 0) break;  // a run asked to stop waits no more
      system.SleepMilliseconds(kCanCloseWaitMilliseconds);
    }
  } catch (const std::exception&) {
    stopped = false;
  }
  // Released even after a failure: the run is over with the runtime.
  runtime.application.Reset();
  if (runtime.comStarted) {
    runtime.comStarted = false;
    system.ComUninitialize();
  }
  return stopped;
}

}  // namespace oskaran::engine
