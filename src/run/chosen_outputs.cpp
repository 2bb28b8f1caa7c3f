#include "run/chosen_outputs.h"

#include "outputs/json_findings.h"
#include "outputs/sarif_findings.h"
#include "run/directory_scan.h"

namespace oskaran::run {

std::vector<ChosenOutput> ChosenOutputs(const CommandLine& line) {
  std::vector<ChosenOutput> chosen;
  const auto choose = [&](const std::string& path, auto make) {
    if (!path.empty()) chosen.push_back({path, make});
  };
  choose(line.jsonPath, [&line](std::ostream& out) {
    return std::make_unique<outputs::JsonFindings>(out, line.directory, line.recurse);
  });
  choose(line.sarifPath, [&line](std::ostream& out) {
    return std::make_unique<outputs::SarifFindings>(out, StripQuotes(line.directory));
  });
  return chosen;
}

}  // namespace oskaran::run
