// The formula sweep: the order of its sources, which label a reference
// keeps, and how far each failure reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "audit/formula_sweep.h"
#include "engine/dispids.h"
#include "engine/model/model_engine.h"
#include "engine/operations.h"
#include "outputs/run_log.h"
#include "test_engine.h"

namespace oskaran::audit {
namespace {

namespace d = engine::dispid;
using testing::TestEngine;
using Entries = std::vector<std::pair<std::string, std::string>>;  // key, context label (UTF-8)

// Sweeps report into a fresh list of references; threw tells whether a
// failure left the sweep (what was recorded before it is kept).
Entries SweepInto(const engine::Handle& report, bool* threw = nullptr) {
  References references;
  ReferenceRecorder recorder(references);
  bool failed = false;
  try {
    // Only engine::Error counts as a failure that left the sweep; another exception goes on to the
    // test itself.
    pSweepFormulas(report, recorder);
  } catch (const engine::Error&) {
    failed = true;
  }
  if (threw) *threw = failed;
  Entries out;
  // Entries are taken in the order the list gives them, which the tests compare; the context is
  // kept encoded and becomes a label only here.
  references.ForEach([&](const FieldReference& r) {
    out.emplace_back(r.key, outputs::ContextLabel(DecodeContext(r.context)));
  });
  return out;
}

// Sweeps R.rpt of this engine. Every object taken must be given back.
Entries Sweep(TestEngine& engine, bool* threw = nullptr) {
  Entries out;
  {
    // The scope ends before the checks below, so the application and report handles are released
    // by the time live objects are counted.
    const engine::Handle app = engine.CreateApplication();
    out = SweepInto(engine::OpenReport(app, "reports/R.rpt"), threw);
  }
  EXPECT_EQ(engine.LiveObjects(), 0);
  EXPECT_THAT(engine.Violations(), ::testing::IsEmpty());
  return out;
}

model::Section SectionNamed(const std::string& name, model::Conditions conditions,
                            std::vector<model::ReportObject> objects = {}) {
  return {name, std::move(conditions), std::move(objects)};
}

model::ReportObject ObjectNamed(const std::string& name, model::Conditions conditions) {
  model::ReportObject o = testing::TextObject(name);
  o.conditions = std::move(conditions);
  return o;
}

// One report with a reference of its own in every source.
void DescribeEverySource(model::Report& r) {
  // Each key stands in one source only, so a key missing from a sweep tells which source was lost.
  // Keys come out in upper case: {t.r} is recorded as T.R.
  r.recordSelectionFormula = "{t.r}";
  r.groupSelectionFormula = "{t.g}";
  r.formulaFields = {{"F1", "{t.f1}"}, {"F2", "{t.f2}"}};
  r.groupNameFields = {{engine::FieldKind::kGroupName, "GroupName ({t.gn1})", "G1", "{t.gn1}"}, {engine::FieldKind::kGroupName, "GroupName ({t.gn2})", "G2", "{t.gn2}"}};
  // A name and two formulas each. RT2's second formula is empty and records nothing, so the two
  // totals give three entries.
  r.runningTotals = {{"RT1", "{t.rt1a}", "{t.rt1b}"}, {"RT2", "{t.rt2a}", ""}};
  model::Area a1{"A1", {{0, "{t.a1c0}"}, {2, "{t.a1c2}"}}, {}};
  // Each condition is a code and its formula. The same label can have different codes by kind of
  // item: EnableSuppress is 0 on this section but 60 on object O2.
  a1.sections.push_back(SectionNamed("S1", {{0, "{t.s1c0}"}, {2, "{t.s1c2}"}},
                                     {ObjectNamed("O1", {{180, "{t.o1c}"}}), ObjectNamed("O2", {{60, "{t.o2}"}})}));
  model::Area a2{"A2", {{10, "{t.a2}"}}, {}};
  a2.sections.push_back(SectionNamed("S2", {{20, "{t.s2}"}}, {ObjectNamed("O3", {{221, "{t.o3}"}})}));
  r.areas = {a1, a2};
}

// Both areas come before the first section, while each section is followed by its own objects: S1,
// O1, O2, then S2, O3. The failure tests count on these positions. The literals are split after
// \xA9 because the e that follows is a hex digit and would be read as part of the escape.
const Entries kEverySource = {
    {"T.R", "report.RecordSelectionFormula"},
    {"T.G", "report.GroupSelectionFormula"},
    {"T.F1", "formule nomm\xC3\xA9" "e :F1"},
    {"T.F2", "formule nomm\xC3\xA9" "e :F2"},
    {"T.GN1", "groupe:G1"},
    {"T.GN2", "groupe:G2"},
    {"T.RT1A", "Total:RT1"},
    {"T.RT1B", "Total:RT1"},
    {"T.RT2A", "Total:RT2"},
    {"T.A1C0", "Area:A1[EnableSuppress]"},
    {"T.A1C2", "Area:A1[NewPageAfter]"},
    {"T.A2", "Area:A2[ShowArea]"},
    {"T.S1C0", "Section:S1[EnableSuppress]"},
    {"T.S1C2", "Section:S1[NewPageAfter]"},
    {"T.O1C", "ReportObject:O1[Color]"},
    {"T.O2", "ReportObject:O2[EnableSuppress]"},
    {"T.S2", "Section:S2[OutputFormat]"},
    {"T.O3", "ReportObject:O3[DrillDownTabText]"},
};

std::vector<std::string> KeysOf(const Entries& entries) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.first);
  return keys;
}

TEST(FormulaSweep, SourcesComeInTheirFixedOrderUnderTheirLabels) {
  TestEngine engine;
  DescribeEverySource(engine.AddReport("R.rpt"));
  EXPECT_EQ(Sweep(engine), kEverySource);
}

// A case lists the keys its failure costs; the others must still come, in order, and no exception
// may leave the sweep.
TEST(FormulaSweep, EachFailureEndsOnlyItsOwnLevel) {
  struct Case {
    std::string path;
    engine::DispId id;
    // Narrows the failure to the call with this argument: failing code 0 on Areas/1 loses T.A1C0
    // and keeps T.A1C2.
    std::optional<std::int32_t> argument;
    std::vector<std::string> missing;
  };
  // The reach differs by source. A failing text on formula field 1 loses field 2 as well, but a
  // failing formula on group name 1 loses only T.GN1. A running total's name costs both its
  // formulas, its second formula only itself. A section's name takes its objects along, yet the
  // next section is still swept.
  const std::vector<Case> cases = {
      {"R.rpt", d::kRecordSelectionFormula, {}, {"T.R"}},
      {"R.rpt", d::kGroupSelectionFormula, {}, {"T.G"}},
      {"R.rpt", d::kFormulaFields, {}, {"T.F1", "T.F2"}},
      {"R.rpt/FormulaFields/1", d::kText, {}, {"T.F1", "T.F2"}},
      {"R.rpt/FormulaFields/2", d::kFormulaName, {}, {"T.F2"}},
      {"R.rpt/GroupNameFields/1", d::kGroupFormula, {}, {"T.GN1"}},
      {"R.rpt/RunningTotalFields/1", d::kFirstTotalFormula, {}, {"T.RT1A", "T.RT1B"}},
      {"R.rpt/RunningTotalFields/1", d::kSecondTotalFormula, {}, {"T.RT1B"}},
      {"R.rpt/RunningTotalFields/1", d::kTotalName, {}, {"T.RT1A", "T.RT1B"}},
      {"R.rpt/Areas/1", d::kSectionConditionFormula, 0, {"T.A1C0"}},
      {"R.rpt/Areas/1", d::kName, {}, {"T.A1C0", "T.A1C2"}},
      {"R.rpt/Sections/1", d::kSectionConditionFormula, 2, {"T.S1C2"}},
      {"R.rpt/Sections/1", d::kName, {}, {"T.S1C0", "T.S1C2", "T.O1C", "T.O2"}},
      {"R.rpt/Sections/1", d::kReportObjects, {}, {"T.O1C", "T.O2"}},
      {"R.rpt/Sections/1/ReportObjects", d::kCount, {}, {"T.O1C", "T.O2"}},
      {"R.rpt/Sections/1/ReportObjects/1", d::kName, {}, {"T.O1C"}},
      {"R.rpt/Sections/1/ReportObjects/2", d::kObjectConditionFormula, 60, {"T.O2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.id));
    TestEngine engine;
    DescribeEverySource(engine.AddReport("R.rpt"));
    engine.FailOn(c.path, c.id, c.argument);
    // Starts as true so that the check below proves that the sweep reported no failure, not merely
    // that the flag was left alone.
    bool threw = true;
    const std::vector<std::string> keys = KeysOf(Sweep(engine, &threw));
    EXPECT_FALSE(threw);
    std::vector<std::string> expected;
    // Filtering the full list keeps its order, so the comparison checks the order of the remaining
    // keys too.
    for (const std::string& key : KeysOf(kEverySource))
      if (std::find(c.missing.begin(), c.missing.end(), key) == c.missing.end()) expected.push_back(key);
    EXPECT_EQ(keys, expected);
  }
}

TEST(FormulaSweep, SomeCollectionFailuresLeaveTheSweepKeepingWhatWasRecorded) {
  struct Case {
    std::string path;
    engine::DispId id;
    std::size_t kept;  // entries of kEverySource recorded before the failure
  };
  // Each count is the length of the prefix before the failing source: 4 covers both selection
  // formulas and both formula fields, 6 adds the group names, 9 the three running total entries,
  // 12 the three area entries. The label of group name 2 fails after T.GN1 was recorded, hence 5.
  const std::vector<Case> cases = {
      {"R.rpt", d::kGroupNameFields, 4},
      {"R.rpt/GroupNameFields", d::kCount, 4},
      {"R.rpt/GroupNameFields/2", d::kGroupLabel, 5},
      {"R.rpt", d::kRunningTotalFields, 6},
      {"R.rpt/RunningTotalFields", d::kCount, 6},
      {"R.rpt", d::kAreas, 9},
      {"R.rpt/Areas", d::kCount, 9},
      {"R.rpt", d::kSections, 12},
      {"R.rpt/Sections", d::kCount, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.id));
    TestEngine engine;
    DescribeEverySource(engine.AddReport("R.rpt"));
    engine.FailOn(c.path, c.id);
    bool threw = false;
    const Entries entries = Sweep(engine, &threw);
    EXPECT_TRUE(threw);
    // Whole entries are compared, so what was kept must have its labels right as well. The cast
    // gives the iterator a signed offset.
    EXPECT_EQ(entries, Entries(kEverySource.begin(), kEverySource.begin() + static_cast<long>(c.kept)));
  }
}

TEST(FormulaSweep, EmptyItemsAndEmptyNamesRecordNothingOfTheirOwn) {
  TestEngine engine;
  model::Report& r = engine.AddReport("R.rpt");
  DescribeEverySource(r);
  // Indexes here start at 0 and the engine's items at 1: this unnames A2, while the calls below
  // empty A1 and F1.
  r.areas[1].name = "";
  engine.EmptyItem("R.rpt/Areas", 1);
  engine.EmptyItem("R.rpt/FormulaFields", 1);
  const Entries entries = Sweep(engine);
  Entries expected = kEverySource;
  // An empty item loses only its own entries: F2 after F1 still comes, and so does section S1,
  // since sections are reached through the report and not through their area.
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const auto& e) { return e.first == "T.A1C0" || e.first == "T.A1C2" || e.first == "T.F1"; }),
                 expected.end());
  // An area without a name still has its formulas swept; the label just shows nothing before the
  // bracket.
  for (auto& e : expected)
    if (e.first == "T.A2") e.second = "Area:[ShowArea]";
  EXPECT_EQ(entries, expected);
}

TEST(FormulaSweep, FirstReferenceInSweepOrderKeepsItsLabel) {
  TestEngine engine;
  model::Report& r = engine.AddReport("R.rpt");
  // The same field stands here, in formula F and in running total RT; the group selection is swept
  // first and keeps the label.
  r.groupSelectionFormula = "{t.both}";
  r.formulaFields = {{"F", "{t.both} {t.sec}"}};
  model::Area area{"A", {{9, "{t.area}"}}, {}};
  // Codes 0 and 2 on the section; the section before its object; the area
  // before the section; a name given to two codes shows the first code's row.
  area.sections.push_back(
      SectionNamed("S", {{2, "{t.sec} {t.twice}"}, {0, "{t.twice}"}, {9, "{t.area}"}, {20, "{t.so}"}},
                   {ObjectNamed("O", {{40, "{t.so}"}, {109, "{t.cur}"}, {104, "{t.obj}"}})}));
  r.areas = {area};
  r.runningTotals = {{"RT", "", "{t.both}"}};
  // Codes are tried in the table's order, not in that of the description: T.TWICE is listed under
  // 2 first but gets the label of 0, and T.OBJ under 104 comes before T.CUR under 109. T.SEC keeps
  // the formula field's label although the section names it again.
  EXPECT_EQ(Sweep(engine), (Entries{{"T.BOTH", "report.GroupSelectionFormula"},
                                    {"T.SEC", "formule nomm\xC3\xA9" "e :F"},
                                    {"T.AREA", "Area:A[BackgroundColor]"},
                                    {"T.TWICE", "Section:S[EnableSuppress]"},
                                    {"T.SO", "Section:S[OutputFormat]"},
                                    {"T.OBJ", "ReportObject:O[CurrencySymbol]"},
                                    {"T.CUR", "ReportObject:O[CurrencySymbol]"}}));
}

// Straight over the model engine, whose areas, sections and objects answer
// their names and empty formulas from what they hold ready, with no call.
Entries SweepModel(const model::Report& report) {
  // One shared copy answers whichever path is opened, so the path given below does not matter.
  const auto shared = std::make_shared<const model::Report>(report);
  const engine::Handle app = model::CreateApplication([&](const std::string&) { return shared; });
  return SweepInto(engine::OpenReport(app, "R.rpt"));
}

TEST(FormulaSweep, ReadyAnswersGiveWhatTheCallsGive) {
  TestEngine engine;  // its layer asks the model by call for everything
  model::Report& r = engine.AddReport("R.rpt");
  DescribeEverySource(r);
  // A formula of empty text, a name left empty, names shared by two rows,
  // and a formula on the last row of the table.
  model::Area area{"", {{5, ""}, {4, "{t.keep}"}, {61, "{t.keep2}"}}, {}};
  // The object has an empty name, and its code 221 is given before 0, so both engines must handle
  // a missing name and put the codes in order themselves.
  area.sections.push_back(SectionNamed("S\xC3\xA9", {{11, "{t.s}"}}, {ObjectNamed("", {{221, "{t.last}"}, {0, "{t.x}"}})}));
  r.areas.push_back(area);
  const Entries called = Sweep(engine);
  // The added area, section and object bring five keys: keep, keep2, s, last and x; the empty
  // formula under code 5 brings none. Without this count, two sweeps that both lost an entry would
  // still compare equal.
  EXPECT_EQ(called.size(), kEverySource.size() + 5);
  EXPECT_EQ(SweepModel(r), called);
}

TEST(FormulaSweep, EveryTypeIsTriedOnEveryItemWithItsOwnIndexForm) {
  TestEngine engine;
  model::Report& r = engine.AddReport("R.rpt");
  // With no conditions set, the calls counted below come from trying each code and not from
  // formulas found.
  model::Area area{"A", {}, {}};
  area.sections.push_back(SectionNamed("S", {}, {ObjectNamed("O", {})}));
  r.areas = {area};
  // Has to be turned on before the sweep, whose calls are read back afterwards.
  engine.RecordCalls(true);
  Sweep(engine);
  long conditionCalls = 0;
  for (const std::string& call : engine.Calls())
    if (call.find(".ConditionFormula(i2:") != std::string::npos) ++conditionCalls;
  // One area, one section and one object, each asked for 83 codes, make 249 calls. Only calls
  // whose index is written as i2 are counted, so one passed in another form would leave the total
  // short.
  EXPECT_EQ(conditionCalls, 3 * 83);
  EXPECT_THAT(engine.Calls(), ::testing::Contains("R.rpt/Sections/1/ReportObjects/1.ConditionFormula(i2:221)"));
}

}  // namespace
}  // namespace oskaran::audit
