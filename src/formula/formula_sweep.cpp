#include "formula/formula_sweep.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/condition_formula_types.h"
#include "engine/dispids.h"
#include "engine/operations.h"

namespace oskaran::formula {

namespace {

// Runs work; a failure inside stops the work where it struck and leaves no
// trace, and the sweep goes on after the guard. A report whose references
// overflow, or whose collection is past the 16-bit index, is refused whole
// instead.
template <class Work>
void Guard(Work&& work) {
  try {
    work();
  } catch (const TooManyReferences&) {
    throw;
  } catch (const engine::TooManyItems&) {
    throw;
  } catch (const std::exception&) {
  }
}

// Sets ReferenceContext to kind, name and [type], in place: a label costs
// no allocation once ReferenceContext has room for it.
void SetItemLabel(std::string_view kind, std::string_view name, std::string_view type) {
  ReferenceContext.resize(kind.size() + name.size() + type.size() + 2);
  char* at = ReferenceContext.data();
  at = std::copy(kind.begin(), kind.end(), at);
  at = std::copy(name.begin(), name.end(), at);
  *at++ = '[';
  at = std::copy(type.begin(), type.end(), at);
  *at = ']';
}

void SweepNamedFormulas(const engine::Handle& report, Scanner scan, Recorder record) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  engine::Value nameAnswer;
  const engine::Handle formulas = engine::FormulaFields(report);
  for (std::int32_t i = 1; i <= engine::Count(formulas); ++i) {
    ReferenceContext.clear();
    {
      // Held while its name is copied: the name may be a view into the item.
      const engine::Handle item = engine::ItemI4(formulas, i);
      const std::string_view name = engine::FormulaName(item, nameAnswer);
      ReferenceContext.assign("formule nomm\xC3\xA9" "e :").append(name);
    }
    scan(engine::Text(engine::ItemI4(formulas, i), answer), record);
  }
}

void SweepGroupNames(const engine::Handle& report, Scanner scan, Recorder record) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  const engine::Handle groups = engine::GroupNameFields(report);
  for (std::int32_t j = 1; j <= engine::Count(groups); ++j) {
    ReferenceContext = "groupe:" + engine::GroupLabel(engine::ItemI4(groups, j));
    Guard([&] { scan(engine::GroupFormula(engine::ItemI4(groups, j), answer), record); });
  }
}

void SweepRunningTotals(const engine::Handle& report, Scanner scan, Recorder record) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  const engine::Handle totals = engine::RunningTotalFields(report);
  for (std::int32_t k = 1; k <= engine::Count(totals); ++k) {
    Guard([&] {
      ReferenceContext = "Total:" + engine::TotalName(engine::ItemI4(totals, k));
      scan(engine::FirstTotalFormula(engine::ItemI4(totals, k), answer), record);
      scan(engine::SecondTotalFormula(engine::ItemI4(totals, k), answer), record);
    });
  }
}

static_assert(engine::kSectionConditionCodes.last < 256 && engine::kObjectConditionCodes.last < 256,
              "every type's code is one that ReadyAnswers maps");

// Every type on one area, section or report object: the label step takes
// the item and its name, the formula step takes the item again and asks
// for the formula by operation (engine::SectionConditionFormula or
// engine::ObjectConditionFormula).
void SweepConditions(std::string_view kind, const engine::Handle& collection, std::int32_t index,
                     engine::DispId operation, Scanner scan, Recorder record) {
  // Texts the engine answers with a copy of their own: the name read in a
  // row's label step stays there for its formula step.
  engine::Value nameAnswer;
  engine::Value formulaAnswer;
  for (const engine::ConditionFormulaType& type : engine::ConditionFormulaTypes) {
    // An item whose engine holds its name and its formulas' types ready,
    // and that has no formula of any type, answers every row left without
    // a call and with the empty formula, which records nothing: most items
    // are such. (The collection may make the item at its first row.)
    if (const engine::ReadyAnswers* ready = engine::ReadyItem(collection, index);
        ready && ready->hasName && ready->hasConditionCodes && ready->conditionOperation == operation &&
        std::all_of(std::begin(ready->conditionCodes), std::end(ready->conditionCodes),
                    [](std::uint64_t word) { return word == 0; }))
      return;
    const std::string_view name = engine::NameView(engine::ItemI2(collection, index), nameAnswer);
    Guard([&] {
      const engine::Handle item = engine::ItemI2(collection, index);
      const std::string_view text = engine::ConditionFormulaView(item, operation, type.code, formulaAnswer);
      // Nearly every answer is the empty formula, which holds no reference
      // to label: its label is not written out, which spares 83 labels per
      // item. A failed name read above still ends the item's rows.
      if (!text.empty()) SetItemLabel(kind, name, type.name);
      scan(text, record);
    });
  }
}

void SweepAreas(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle areas = engine::Areas(report);
  for (std::int32_t a = 1; a <= engine::CountI2(areas); ++a)
    Guard([&] { SweepConditions("Area:", areas, a, engine::dispid::kSectionConditionFormula, scan, record); });
}

void SweepSections(const engine::Handle& report, Scanner scan, Recorder record) {
  const engine::Handle sections = engine::Sections(report);
  for (std::int32_t s = 1; s <= engine::CountI2(sections); ++s) {
    Guard([&] {
      SweepConditions("Section:", sections, s, engine::dispid::kSectionConditionFormula, scan, record);
      const engine::Handle objects = engine::ReportObjects(engine::ItemI2(sections, s));
      for (std::int32_t o = 1; o <= engine::CountI2(objects); ++o)
        Guard([&] { SweepConditions("ReportObject:", objects, o, engine::dispid::kObjectConditionFormula, scan, record); });
    });
  }
}

}  // namespace

// The order: record and group selection formulas, named formulas, group
// name fields, running totals, then every condition formula type on each
// area, each section and each section's report objects. Failures are
// absorbed at the level of a source, an item or a type; those met taking
// GroupNameFields, RunningTotalFields, Areas or Sections, their Count, or a
// group name's label are outside every guard and leave the sweep.
void pSweepFormulas(const engine::Handle& report, Scanner scan, Recorder record) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  ReferenceContext.clear();
  Guard([&] {
    ReferenceContext = "report.RecordSelectionFormula";
    scan(engine::RecordSelectionFormula(report, answer), record);
  });
  ReferenceContext.clear();
  Guard([&] {
    ReferenceContext = "report.GroupSelectionFormula";
    scan(engine::GroupSelectionFormula(report, answer), record);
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
