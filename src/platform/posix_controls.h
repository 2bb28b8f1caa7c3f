// What the POSIX layer lets a program or a test set: stand-ins for what
// only a Windows machine would produce (a refused COM start, a failing
// search) and the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/platform.h"

namespace oskaran::platform::posix {

// When set, ComInitialize answers this instead of S_OK / S_FALSE.
void SetComInitializeResult(std::optional<HResult> result);
// Number of ComInitialize calls not yet matched by ComUninitialize.
int ComInitializeDepth();

// Replaces the wait; null restores the real one.
void SetSleepHook(std::function<void(std::uint32_t)> hook);

// When set, FindNext ends the search with this code instead of
// ERROR_NO_MORE_FILES once the entries run out.
void SetFindNextEndCode(std::optional<std::uint32_t> code);

// Back to a fresh process: no override.
void ResetControls();

}  // namespace oskaran::platform::posix
