// What every whole run of a fuzz target must give: status 0, a run log
// that names the one report and ends with its footer, and no line in it
// that is not in one of the run log's forms (no text forged a line end).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace oskaran::fuzz {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void CheckRun(int status, const std::string& log, const std::string& report) {
  if (status != 0) std::abort();
  const std::string footer = std::string(120, '-') + "\n";
  if (log.size() < footer.size() || log.compare(log.size() - footer.size(), footer.size(), footer) != 0) std::abort();
  if (log.find("\n- " + report + "\n") == std::string::npos) std::abort();
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    if (!line.empty() && !line.starts_with("---") && !line.starts_with("Commande ") && !line.starts_with("Date ") &&
        !line.starts_with("Heure ") && !line.starts_with("Liste des ") && !line.starts_with("- " + report) &&
        !line.starts_with("   * ") && !line.starts_with("     [ERREUR] \"") && !line.starts_with("     Nb errors") &&
        !line.starts_with("  Nombre d'erreurs") && !line.starts_with("[SERROR] ") && !line.starts_with("Fin du") &&
        !line.starts_with("Erreur de traitement") && !line.starts_with("Zones non") && !line.starts_with("Etats non"))
      std::abort();
  }
}

}  // namespace oskaran::fuzz
