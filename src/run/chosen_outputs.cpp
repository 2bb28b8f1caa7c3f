#include "run/chosen_outputs.h"

#include "outputs/json_findings.h"
#include "outputs/sarif_findings.h"
#include "outputs/used_csv.h"
#include "run/directory_scan.h"

namespace oskaran::run {

std::vector<ChosenOutput> ChosenOutputs(const CommandLine& line, const outputs::BaselineTracker* baseline,
                                        bool ownThreads) {
  std::vector<ChosenOutput> chosen;
  const auto choose = [&](const std::string& path, auto make) {
    if (!path.empty()) chosen.push_back({path, make});
  };
  // Where-used data costs a second reading of each report: the JSON holds
  // it when /USED: has the run read it, not for the findings alone.
  choose(line.jsonPath, [&line, baseline, ownThreads](std::ostream& out) {
    return std::make_unique<outputs::JsonFindings>(out, line.directory, line.recurse, baseline,
                                                   !line.usedPath.empty(), ownThreads);
  });
  choose(line.sarifPath, [&line, baseline, ownThreads](std::ostream& out) {
    return std::make_unique<outputs::SarifFindings>(out, StripQuotes(line.directory), baseline, ownThreads);
  });
  choose(line.usedPath,
         [ownThreads](std::ostream& out) { return std::make_unique<outputs::UsedCsv>(out, ownThreads); });
  return chosen;
}

}  // namespace oskaran::run
