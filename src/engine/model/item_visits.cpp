#include "engine/model/item_visits.h"

#include <string_view>
#include <unordered_map>

namespace oskaran::model {

namespace {

std::size_t ItemsOf(const Report& r) {
  std::size_t items = r.areas.size();
  for (const Area& a : r.areas) {
    items += a.sections.size();
    for (const Section& s : a.sections) items += s.objects.size();
  }
  return items;
}

}  // namespace

std::size_t ItemVisits(const Report& main) {
  std::unordered_map<std::string_view, std::size_t> subreportItems;  // the first of a name
  for (const Report& sub : main.subreports) subreportItems.emplace(sub.name, 1 + ItemsOf(sub));
  std::size_t visits = ItemsOf(main);
  for (const Area& a : main.areas)
    for (const Section& s : a.sections)
      for (const ReportObject& o : s.objects)
        if (o.kind == 5)
          if (auto it = subreportItems.find(o.subreportName); it != subreportItems.end()) visits += it->second;
  return visits;
}

}  // namespace oskaran::model
