// Start and stop of the report runtime. pStartRDC makes the calling thread
// a single-threaded COM apartment and creates the ReportEngine from the
// ProgID "CrystalRuntime.Application"; pStopRDC waits until the runtime
// says it can be closed, lets go of it and closes COM on the thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/object.h"

namespace oskaran::engine {

inline constexpr const char* kRuntimeProgId = "CrystalRuntime.Application";
inline constexpr std::uint32_t kCanCloseWaitMilliseconds = 2000;
// A runtime that still cannot be closed after this many waits (a minute)
// will not become closable: pStopRDC gives up with error 3.
inline constexpr int kMaxCanCloseWaits = 30;

// The automation handle of the runtime's application object: allocated by
// pStartRDC, freed by pStopRDC; null when the runtime is not started.
extern std::unique_ptr<Handle> ReportEngine;

// The ReportEngine released without asking the runtime anything: the
// start of a process, or the end of a run that a fatal error cut short.
void ResetRuntimeState();

// 1 when the ReportEngine is ready, 0 (error 2 reported) when it is not.
// A refused COM start is fatal (error 1) and does not return.
std::int32_t pStartRDC();
// Reports error 3 when the runtime fails to answer or never becomes
// closable; the engine is released and COM closed in every case.
void pStopRDC();

}  // namespace oskaran::engine
