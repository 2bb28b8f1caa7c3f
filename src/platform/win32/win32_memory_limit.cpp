// No limit is set on the process's memory on Windows.
#include "platform/memory_limit.h"

namespace oskaran::platform {

std::optional<std::uint64_t> MemoryLeft() { return std::nullopt; }

}  // namespace oskaran::platform
