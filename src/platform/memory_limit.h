// What is left of the memory the process may map, when a limit is set on
// it (ulimit -v, RLIMIT_AS; ulimit -d, RLIMIT_DATA on POSIX): the limit
// less what the process maps already. Nothing when no limit is set, as on
// Windows, where the tool sets none.
#pragma once

#include <cstdint>
#include <optional>

namespace oskaran::platform {

std::optional<std::uint64_t> MemoryLeft();

}  // namespace oskaran::platform
