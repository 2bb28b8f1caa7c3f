#include "formula/formula_sweep.h"

#include <exception>
#include <string>

#include "engine/operations.h"
#include "formula/condition_formula_types.h"

namespace oskaran::formula {

namespace {

// Runs work; a failure inside stops the work where it struck and leaves no
// trace, and the sweep goes on after the guard. A report whose references
// overflow is refused whole instead.
template <class Work>
void Guard(Work&& work) {
  try {
    work();
  } catch (const TooManyReferences&) {
    throw;
  } catch (const std::exception&) {
  }
}

std::string Label(const char* kind, const std::string& name, const char* type) {
  return std::string(kind) + name + "[" + type + "]";
}

// Past the 16-bit range an item cannot be reached: that fails the report
// rather than let a guard drop the rest of the collection unseen.
std::int32_t CountOfI2Collection(const engine::Handle& collection) {
  const std::int32_t count = engine::Count(collection);
  if (count > engine::kMaxI2Index) throw engine::Error("more items than a 16-bit index reaches");
  return count;
}

void SweepNamedFormulas(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle formulas = engine::FormulaFields(report);
  for (std::int32_t i = 1; i <= engine::Count(formulas); ++i) {
    ReferenceContext.clear();
    ReferenceContext = "formule nomm\xC3\xA9" "e :" + engine::FormulaName(engine::ItemI4(formulas, i));
    scan(engine::Text(engine::ItemI4(formulas, i)), record);
  }
}

void SweepGroupNames(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle groups = engine::GroupNameFields(report);
  for (std::int32_t j = 1; j <= engine::Count(groups); ++j) {
    ReferenceContext = "groupe:" + engine::GroupLabel(engine::ItemI4(groups, j));
    Guard([&] { scan(engine::GroupFormula(engine::ItemI4(groups, j)), record); });
  }
}

void SweepRunningTotals(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle totals = engine::RunningTotalFields(report);
  for (std::int32_t k = 1; k <= engine::Count(totals); ++k) {
    Guard([&] {
      ReferenceContext = "Total:" + engine::TotalName(engine::ItemI4(totals, k));
      scan(engine::FirstTotalFormula(engine::ItemI4(totals, k)), record);
      scan(engine::SecondTotalFormula(engine::ItemI4(totals, k)), record);
    });
  }
}

// Every type on one area, section or report object: the label step takes
// the item and its name, the formula step takes the item again.
template <class ConditionFormula>
void SweepConditions(const char* kind, const engine::Handle& collection, std::int32_t index,
                     ConditionFormula conditionFormula, Scanner scan, Recorder record) {
  for (const ConditionFormulaType& type : ConditionFormulaTypes) {
    ReferenceContext = Label(kind, engine::Name(engine::ItemI2(collection, index)), type.name);
    Guard([&] { scan(conditionFormula(engine::ItemI2(collection, index), type.code), record); });
  }
}

void SweepAreas(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle areas = engine::Areas(report);
  for (std::int32_t a = 1; a <= CountOfI2Collection(areas); ++a)
    Guard([&] { SweepConditions("Area:", areas, a, engine::SectionConditionFormula, scan, record); });
}

void SweepSections(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle sections = engine::Sections(report);
  for (std::int32_t s = 1; s <= CountOfI2Collection(sections); ++s) {
    Guard([&] {
      SweepConditions("Section:", sections, s, engine::SectionConditionFormula, scan, record);
      const engine::Handle objects = engine::ReportObjects(engine::ItemI2(sections, s));
      for (std::int32_t o = 1; o <= engine::Count(objects); ++o)
        Guard([&] { SweepConditions("ReportObject:", objects, o, engine::ObjectConditionFormula, scan, record); });
    });
  }
}

}  // namespace

void pSweepFormulas(const engine::Handle& report, Scanner scan, Recorder record) {
  ReferenceContext.clear();
  Guard([&] {
    ReferenceContext = "report.RecordSelectionFormula";
    scan(engine::RecordSelectionFormula(report), record);
  });
  ReferenceContext.clear();
  Guard([&] {
    ReferenceContext = "report.GroupSelectionFormula";
    scan(engine::GroupSelectionFormula(report), record);
  });
  Guard([&] { SweepNamedFormulas(report, scan, record); });
  ReferenceContext.clear();
  SweepGroupNames(report, scan, record);
  ReferenceContext.clear();
  SweepRunningTotals(report, scan, record);
  ReferenceContext.clear();
  SweepAreas(report, scan, record);
  ReferenceContext.clear();
  SweepSections(report, scan, record);
}

}  // namespace oskaran::formula
