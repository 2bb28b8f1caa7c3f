#include "engine/runtime.h"

#include <exception>
#include <utility>

#include "engine/operations.h"

namespace oskaran::engine {

namespace {

struct NeverClosable : std::exception {};

}  // namespace

StartStatus pStartRDC(Provider& provider, Runtime& runtime) {
  if (!provider.StartOnThread()) return StartStatus::kComRefused;
  runtime.started = &provider;
  try {
    if (provider.CreateDispatch(kRuntimeProgId, runtime.application) >= 0 && runtime.application)
      return StartStatus::kStarted;
  } catch (const std::exception&) {
  }
  // Nothing else is asked of a runtime that did not start, so its handle
  // and the thread are given back here.
  runtime.application.Reset();
  runtime.started = nullptr;
  provider.StopOnThread();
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
  if (Provider* started = std::exchange(runtime.started, nullptr)) started->StopOnThread();
  return stopped;
}

}  // namespace oskaran::engine
