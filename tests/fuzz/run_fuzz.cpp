// The whole run on a directory of one report whose dump is the input: the
// run reaches its end, and its log ends with the footer, every line in
// the forms of the run log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "run/run_driver.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oskaran::fuzz::ScratchDirectory();
  {
    std::ofstream dump("reports/F.rpt", std::ios::binary | std::ios::trunc);
    dump.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const char* argv[] = {"Oskaran", "/DIR:reports", "/OUT:out.log", nullptr};
  static std::ostringstream console;
  console.str("");
  const int status =
      oskaran::run::RunOskaran(3, argv, oskaran::fuzz::RunSystem(), oskaran::fuzz::RunEngine(), console, console);
  if (status != 0) std::abort();
  const std::string log = ReadAll("out.log");
  const std::string footer = std::string(120, '-') + "\n";
  if (log.size() < footer.size() || log.compare(log.size() - footer.size(), footer.size(), footer) != 0) std::abort();
  if (log.find("\n- F.rpt\n") == std::string::npos) std::abort();
  // Every line end the log holds is one of its own: no text forged one.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    if (!line.empty() && !line.starts_with("---") && !line.starts_with("Commande ") && !line.starts_with("Date ") &&
        !line.starts_with("Heure ") && !line.starts_with("Liste des ") && !line.starts_with("- F.rpt") &&
        !line.starts_with("   * ") && !line.starts_with("     [ERREUR] \"") && !line.starts_with("     Nb errors") &&
        !line.starts_with("  Nombre d'erreurs") && !line.starts_with("[SERROR] ") && !line.starts_with("Fin du") &&
        !line.starts_with("Erreur de traitement") && !line.starts_with("Zones non") && !line.starts_with("Etats non"))
      std::abort();
  }
  return 0;
}
