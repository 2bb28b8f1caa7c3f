// Start and stop of the report runtime. pStartRDC readies the calling
// thread for the engine (the runtime's engine makes it a single-threaded
// COM apartment: com/com_provider.h) and creates the application object
// from the ProgID "CrystalRuntime.Application"; pStopRDC waits until the
// runtime says it can be closed, lets go of it and gives the thread back.
// Both tell what happened; the caller reports it.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/provider.h"
#include "platform/system.h"

namespace oskaran::engine {

inline constexpr const char* kRuntimeProgId = "CrystalRuntime.Application";
inline constexpr std::uint32_t kCanCloseWaitMilliseconds = 2000;
// A runtime that still cannot be closed after this many waits (a minute)
// will not become closable: pStopRDC gives up.
inline constexpr int kMaxCanCloseWaits = 30;

enum class StartStatus {
  kStarted,      // the application is ready
  kComRefused,   // the thread could not be readied (COM would not start)
  kNotCreated,   // the runtime could not be created; the thread is given back
};

// The runtime of one run: its application object, held from pStartRDC to
// pStopRDC.
struct Runtime {
  Handle application;
  Provider* started = nullptr;  // the engine the thread was readied for
};

StartStatus pStartRDC(Provider& provider, Runtime& runtime);

// False when the runtime failed to answer or never became closable. The
// application is released and the thread given back in every case; a run asked to
// stop does not wait for the runtime to become closable.
bool pStopRDC(platform::System& system, Runtime& runtime);

}  // namespace oskaran::engine
