// Small pieces shared by the report checking tests.
#pragma once

#include <string>
#include <vector>

#include "engine/model/report_model.h"
#include "run_fixture.h"

namespace oskaran::testing {

// One area holding one section with these objects.
inline model::Area AreaWith(std::vector<model::ReportObject> objects, const std::string& name = "Area1") {
  model::Area area;
  area.name = name;
  area.sections.push_back({name + "Section", {}, std::move(objects)});
  return area;
}

// The lines of the run log between the list title and the footer.
inline std::string BodyOf(const std::string& log) {
  const std::string title = "Liste des \xE9tats trait\xE9s :\n\n";
  const std::size_t start = log.find(title);
  if (start == std::string::npos) return "(no list title)";
  const std::size_t end = log.find("\n" + std::string(120, '-'), start);
  return log.substr(start + title.size(), end - start - title.size() + 1);
}

// The three counters of the footer, as "errors unplaced invalid/total".
inline std::string TotalsOf(const std::string& log) {
  auto after = [&](const std::string& label) {
    const std::size_t at = log.find(label);
    if (at == std::string::npos) return std::string("?");
    const std::size_t from = at + label.size();
    return log.substr(from, log.find_first_not_of("0123456789", from) - from);
  };
  return after("Erreur de traitement = ") + " " + after("Zones non plac\xE9" "es    = ") + " " +
         after("Etats non valides    = ") + "/" + after(" sur un total de ");
}

}  // namespace oskaran::testing
