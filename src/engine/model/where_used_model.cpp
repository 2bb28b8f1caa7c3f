/*
 * Adds to a WhereUsed what a report held in memory shows of its formulas, groups, running totals,
 * placed fields and subreport links. Formulas and placed fields are appended on every call, so a
 * second call on the same out repeats them; the other three lists are filled only if they arrive
 * empty. The walk goes from areas to sections to objects, and AddConditions records each level's
 * conditions under that level's name.
 */
#include <string_view>

#include "engine/model/report_model.h"

namespace oskaran::model {

namespace {

// The field inside a group's formula: {T.F} of GroupName ({T.F}) or of
// GroupName ({T.F}, "monthly"); the formula itself when it has no braces.
std::string GroupField(std::string_view formula) {
  const std::size_t open = formula.find('{');
  if (open == std::string_view::npos) return std::string(formula);
  const std::size_t close = formula.find('}', open);
  if (close == std::string_view::npos) return std::string(formula);
  // The braces are kept: in GroupName ({T.F}, "monthly") open is 11 and close is 15, so five
  // characters are taken, {T.F}.
  return std::string(formula.substr(open, close - open + 1));
}

void AddConditions(const Conditions& conditions, const std::string& owner, engine::WhereUsed& out) {
  conditions.ForEach([&](const std::string& text) {
    if (!text.empty()) out.formulas.push_back({"condition", owner, text});
  });
}

}  // namespace

void AddModelUses(const Report& report, engine::WhereUsed& out) {
  if (!report.recordSelectionFormula.empty())
    out.formulas.push_back({"record selection", "", report.recordSelectionFormula});
  if (!report.groupSelectionFormula.empty())
    out.formulas.push_back({"group selection", "", report.groupSelectionFormula});
  for (const FormulaField& f : report.formulaFields) out.formulas.push_back({"formula", f.name, f.text});
  // Emptiness is tested once, before the loop, so the entries the loop adds do not stop it.
  if (out.groups.empty())
    for (const GroupNameField& g : report.groupNameFields)
      if (!g.groupFormula.empty()) out.groups.push_back({GroupField(g.groupFormula), ""});
  if (out.runningTotals.empty())
    for (const RunningTotal& t : report.runningTotals)
      out.runningTotals.push_back({t.name, t.firstFormula, t.secondFormula, "", ""});
  for (const Area& area : report.areas) {
    AddConditions(area.conditions, area.name, out);
    for (const Section& section : area.sections) {
      AddConditions(section.conditions, section.name, out);
      for (const ReportObject& object : section.objects) {
        AddConditions(object.conditions, object.name, out);
        // Only field and blob field objects that name a field are recorded, the field first and
        // then the object showing it.
        if ((object.kind == engine::ObjectKind::kField || object.kind == engine::ObjectKind::kBlobField) &&
            !object.field.name.empty())
          out.placed.push_back({object.field.name, object.name});
      }
    }
  }
  if (out.subreportLinks.empty())
    for (const SubreportLink& link : report.links) out.subreportLinks.push_back({link.mainReportField.name, ""});
}

}  // namespace oskaran::model
