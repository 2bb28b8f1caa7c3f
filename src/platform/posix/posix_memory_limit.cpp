// The memory limits on POSIX: getrlimit(2), and on Linux what the process
// maps from /proc/self/statm (its size and its data, in pages).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/memory_limit.h"

namespace oskaran::platform {

namespace {

// The soft limit, or nothing when there is none.
std::optional<std::uint64_t> Limit(int resource) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::uint64_t> MemoryLeft() {
  const std::optional<std::uint64_t> space = Limit(RLIMIT_AS), data = Limit(RLIMIT_DATA);
  if (!space && !data) return std::nullopt;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, dataPages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library,
                    &dataPages) != 6)
      size = dataPages = 0;
    std::fclose(statm);
  }
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto leftOf = [](std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; };
  std::uint64_t left = UINT64_MAX;
  if (space) left = std::min(left, leftOf(*space, size * page));
  if (data) left = std::min(left, leftOf(*data, dataPages * page));
  return left;
}

}  // namespace oskaran::platform
