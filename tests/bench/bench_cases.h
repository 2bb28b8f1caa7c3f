// Dumps of one shape grown by doubling, for the benchmark's table of how
// the audit's time grows with each dimension of its input, up to the
// largest input the reader accepts. Each case writes the dump for a size n;
// the benchmark doubles n from `first` while the dump stays within `last`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace oskaran::bench {

struct DoublingCase {
  const char* name;
  std::size_t first;
  std::size_t last;
  std::string (*dump)(std::size_t n);
};

const std::vector<DoublingCase>& DoublingCases();

// Dumps near 16 MiB shaped to make the audit as slow as the reader allows.
struct WorstCase {
  const char* name;
  std::string (*dump)();
};

const std::vector<WorstCase>& WorstCases();

}  // namespace oskaran::bench
