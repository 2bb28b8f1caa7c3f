// The command line: "Oskaran /DIR:DirName /OUT:OutputFileName". Keywords
// are matched on their first four characters without regard to case; a
// value is what follows the first colon. An argument is examined in its
// first kMaxArgumentLength characters and a value keeps its first
// kMaxValueLength.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oskaran::run {

inline constexpr std::size_t kMaxValueLength = 260;
inline constexpr std::size_t kMaxArgumentLength = 1024;

struct CommandLine {
  std::string directory;  // the /DIR: value
  std::string logName;    // the /OUT: value
};

// Nothing when the command line is bad: no argument, or one that is
// neither keyword or has no colon.
std::optional<CommandLine> ReadCommandLine(int argc, const char* const* argv);

}  // namespace oskaran::run
