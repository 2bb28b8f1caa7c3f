// What the POSIX layer lets a program or a test set: the automation classes
// known by ProgID, and stand-ins for what only a Windows machine would
// produce (a refused COM start, a failing search, the real wait).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/object.h"
#include "platform/platform.h"

namespace oskaran::platform::posix {

// Makes CreateDispatch(progId) answer what factory gives; an empty handle
// from the factory is a failed creation.
void RegisterClass(const std::string& progId, std::function<engine::Handle()> factory);
void UnregisterClass(const std::string& progId);

// When set, ComInitialize answers this instead of S_OK / S_FALSE.
void SetComInitializeResult(std::optional<HResult> result);
// Number of ComInitialize calls not yet matched by ComUninitialize.
int ComInitializeDepth();

// Replaces the wait; null restores the real one.
void SetSleepHook(std::function<void(std::uint32_t)> hook);

// When set, FindNext ends the search with this code instead of
// ERROR_NO_MORE_FILES once the entries run out.
void SetFindNextEndCode(std::optional<std::uint32_t> code);

// Back to a fresh process: no class, no override.
void ResetControls();

}  // namespace oskaran::platform::posix
