// The automation classes of the POSIX build, by ProgID: what CreateDispatch
// can create in this process. The program registers the dump engine
// (dump_engine.h); tests and the wine reference program register engines
// of their own.
#pragma once

#include <functional>
#include <string>

#include "engine/object.h"

namespace oskaran::engine {

// Makes CreateDispatch(progId) answer what factory gives; an empty handle
// from the factory is a failed creation.
void RegisterClass(const std::string& progId, std::function<Handle()> factory);
void UnregisterClass(const std::string& progId);
// No class at all, as at the start of a process.
void UnregisterAllClasses();

}  // namespace oskaran::engine
