#include "engine/runtime.h"

#include <exception>

#include "engine/dispatch.h"
#include "engine/operations.h"
#include "platform/platform.h"
#include "run/error_reporter.h"

namespace oskaran::engine {

std::unique_ptr<Handle> ReportEngine;

namespace {

struct NeverClosable : std::exception {};

}  // namespace

void ResetRuntimeState() { ReportEngine.reset(); }

std::int32_t pStartRDC() {
  const platform::HResult hr =
      platform::ComInitialize(platform::kCOINIT_APARTMENTTHREADED | platform::kCOINIT_SPEED_OVER_MEMORY);
  if (hr != platform::kS_OK && hr != platform::kS_FALSE) run::ErrorReporter(run::kComNotInitialized, run::kShowUsage, run::kEndRun);
  try {
    ReportEngine = std::make_unique<Handle>();
    if (CreateDispatch(kRuntimeProgId, *ReportEngine) >= 0) return 1;
  } catch (const std::exception&) {
  }
  // Nothing else is asked of a runtime that did not start, so its handle
  // and the thread's COM use are given back here.
  run::ErrorReporter(run::kEngineNotCreated, run::kNoUsage, run::kRunGoesOn);
  ReportEngine.reset();
  platform::ComUninitialize();
  return 0;
}

void pStopRDC() {
  try {
    int waits = 0;
    while (ReportEngine && !CanClose(*ReportEngine)) {
      if (waits++ == kMaxCanCloseWaits) throw NeverClosable();
      platform::SleepMilliseconds(kCanCloseWaitMilliseconds);
    }
  } catch (const std::exception&) {
    run::ErrorReporter(run::kEngineNotStopped, run::kNoUsage, run::kRunGoesOn);
  }
  // Released even after a failure: the run is over with the runtime.
  ReportEngine.reset();
  platform::ComUninitialize();
}

}  // namespace oskaran::engine
