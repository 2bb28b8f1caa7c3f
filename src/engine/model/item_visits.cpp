/*
 * Adds up the items an audit would step through and the bytes of text it would scan, and throws
 * when either sum passes its bound. Every subreport is measured once and kept by name, then its
 * work is added again for each subreport object of the main report that names it. Only the main
 * report's objects are followed: a subreport object inside a subreport counts as a plain object.
 */
#include "engine/model/item_visits.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/object.h"

namespace oskaran::model {

namespace {

// ForEach also gives the texts of codes outside 0 to 255, so those count too.
std::size_t TextBytesOf(const Conditions& conditions) {
  std::size_t bytes = 0;
  conditions.ForEach([&](const std::string& text) { bytes += text.size(); });
  return bytes;
}

// The areas, sections and report objects of r, and their texts.
AuditWork ItemsOf(const Report& r) {
  AuditWork work;
  work.textBytes = r.recordSelectionFormula.size() + r.groupSelectionFormula.size();
  for (const FormulaField& f : r.formulaFields) work.textBytes += f.name.size() + f.text.size();
  for (const GroupNameField& g : r.groupNameFields)
    work.textBytes += g.name.size() + g.groupLabel.size() + g.groupFormula.size();
  for (const RunningTotal& t : r.runningTotals)
    work.textBytes += t.name.size() + t.firstFormula.size() + t.secondFormula.size();
  for (const SubreportLink& l : r.links) work.textBytes += l.mainReportField.name.size();
  work.itemVisits = r.areas.size();
  for (const Area& a : r.areas) {
    work.itemVisits += a.sections.size();
    work.textBytes += a.name.size() + TextBytesOf(a.conditions);
    for (const Section& s : a.sections) {
      work.itemVisits += s.objects.size();
      work.textBytes += s.name.size() + TextBytesOf(s.conditions);
      for (const ReportObject& o : s.objects) work.textBytes += o.name.size() + TextBytesOf(o.conditions);
    }
  }
  return work;
}

}  // namespace

AuditWork AuditWorkOf(const Report& main) {
  std::unordered_map<std::string_view, AuditWork> subreportWork;  // the first of a name
  for (const Report& sub : main.subreports) {
    AuditWork work = ItemsOf(sub);
    work.itemVisits += 1;  // the subreport itself
    // The first entry of a name stays, the same one that OpenedReport serves. The key views
    // sub.name, which main keeps alive longer than this map.
    subreportWork.emplace(sub.name, work);
  }
  AuditWork total = ItemsOf(main);
  for (const Area& a : main.areas)
    for (const Section& s : a.sections)
      for (const ReportObject& o : s.objects)
        if (o.kind == engine::ObjectKind::kSubreport)
          if (auto it = subreportWork.find(o.subreportName); it != subreportWork.end()) {
            // A subreport of 2 areas, 6 sections and 10 objects has 1 + 2 + 6 + 10 = 19 visits;
            // five objects that name it add 95. A name without a subreport adds nothing.
            total.itemVisits += it->second.itemVisits;
            total.textBytes += it->second.textBytes;
          }
  return total;
}

void CheckAuditWork(const Report& main) {
  const auto [visits, textBytes] = AuditWorkOf(main);
  // A report exactly at a bound passes: 100000 visits are accepted, 100001 throw.
  if (visits > kMaxItemVisits)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "an audit would go through more than " +
                                                               std::to_string(kMaxItemVisits) +
                                                               " reports, areas, sections and report objects");
  if (textBytes > kMaxScannedTextBytes)
    throw engine::Error(
        engine::ErrorKind::kBoundExceeded,
        "an audit would scan more than " + std::to_string(kMaxScannedTextBytes) + " bytes of formulas and names");
}

}  // namespace oskaran::model
