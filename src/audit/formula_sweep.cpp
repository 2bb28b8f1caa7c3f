#include "audit/formula_sweep.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/condition_formula_types.h"
#include "engine/dispids.h"
#include "engine/operations.h"

namespace oskaran::audit {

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

void SweepNamedFormulas(const engine::Handle& report, FormulaSink& sink) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  engine::Value nameAnswer;
  std::string name;
  const engine::Handle formulas = engine::FormulaFields(report);
  for (std::int32_t i = 1; i <= engine::Count(formulas); ++i) {
    {
      // Held while its name is copied: the name may be a view into the item.
      const engine::Handle item = engine::ItemI4(formulas, i);
      name.assign(engine::FormulaName(item, nameAnswer));
    }
    sink.Formula({Source::kNamedFormula, name, {}}, engine::Text(engine::ItemI4(formulas, i), answer));
  }
}

void SweepGroupNames(const engine::Handle& report, FormulaSink& sink) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  const engine::Handle groups = engine::GroupNameFields(report);
  for (std::int32_t j = 1; j <= engine::Count(groups); ++j) {
    const std::string label = engine::GroupLabel(engine::ItemI4(groups, j));
    Guard([&] { sink.Formula({Source::kGroupFormula, label, {}}, engine::GroupFormula(engine::ItemI4(groups, j), answer)); });
  }
}

void SweepRunningTotals(const engine::Handle& report, FormulaSink& sink) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  const engine::Handle totals = engine::RunningTotalFields(report);
  for (std::int32_t k = 1; k <= engine::Count(totals); ++k) {
    Guard([&] {
      const std::string name = engine::TotalName(engine::ItemI4(totals, k));
      const Context context{Source::kRunningTotal, name, {}};
      sink.Formula(context, engine::FirstTotalFormula(engine::ItemI4(totals, k), answer));
      sink.Formula(context, engine::SecondTotalFormula(engine::ItemI4(totals, k), answer));
    });
  }
}

static_assert(engine::kSectionConditionCodes.last < 256 && engine::kObjectConditionCodes.last < 256,
              "every type's code is one that ReadyAnswers maps");

// Every type on one area, section or report object: the name step takes
// the item and its name, the formula step takes the item again and asks
// for the formula by operation (dispid::kSectionConditionFormula or
// dispid::kObjectConditionFormula).
void SweepConditions(Source source, const engine::Handle& collection, std::int32_t index, engine::DispId operation,
                     FormulaSink& sink) {
  // Texts the engine answers with a copy of their own: the name read in a
  // row's name step stays there for its formula step.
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
    // So does a row whose type the item holds no formula of, where the
    // item has some: the empty formula records nothing.
    if (const engine::ReadyAnswers* ready = engine::ReadyItem(collection, index);
        ready && ready->hasName && ready->hasConditionCodes && ready->conditionOperation == operation &&
        type.code >= 0 && type.code < 256 && !((ready->conditionCodes[type.code / 64] >> (type.code % 64)) & 1))
      continue;
    const std::string_view name = engine::NameView(engine::ItemI2(collection, index), nameAnswer);
    Guard([&] {
      const engine::Handle item = engine::ItemI2(collection, index);
      sink.Formula({source, name, type.name}, engine::ConditionFormulaView(item, operation, type.code, formulaAnswer));
    });
  }
}

void SweepAreas(const engine::Handle& report, FormulaSink& sink) {
  const engine::Handle areas = engine::Areas(report);
  for (std::int32_t a = 1; a <= engine::CountI2(areas); ++a)
    Guard([&] { SweepConditions(Source::kAreaCondition, areas, a, engine::dispid::kSectionConditionFormula, sink); });
}

void SweepSections(const engine::Handle& report, FormulaSink& sink) {
  const engine::Handle sections = engine::Sections(report);
  for (std::int32_t s = 1; s <= engine::CountI2(sections); ++s) {
    Guard([&] {
      SweepConditions(Source::kSectionCondition, sections, s, engine::dispid::kSectionConditionFormula, sink);
      const engine::Handle objects = engine::ReportObjects(engine::ItemI2(sections, s));
      for (std::int32_t o = 1; o <= engine::CountI2(objects); ++o)
        Guard([&] {
          SweepConditions(Source::kObjectCondition, objects, o, engine::dispid::kObjectConditionFormula, sink);
        });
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
void pSweepFormulas(const engine::Handle& report, FormulaSink& sink) {
  engine::Value answer;  // a text the engine answers with a copy of its own
  Guard([&] { sink.Formula({Source::kRecordSelection, {}, {}}, engine::RecordSelectionFormula(report, answer)); });
  Guard([&] { sink.Formula({Source::kGroupSelection, {}, {}}, engine::GroupSelectionFormula(report, answer)); });
  Guard([&] { SweepNamedFormulas(report, sink); });
  SweepGroupNames(report, sink);
  SweepRunningTotals(report, sink);
  SweepAreas(report, sink);
  SweepSections(report, sink);
}

}  // namespace oskaran::audit
