// The footer of a run log that a benchmark wrote, for printing its totals.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace oskaran::bench {

// The footer of the run log at path, from its error count on; "" when the
// log has none.
inline std::string Footer(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  const std::size_t from = text.find("Erreur de traitement");
  return from == std::string::npos ? std::string() : text.substr(from);
}

}  // namespace oskaran::bench
