// The report model read from small report files built record by record:
// the order in which areas are presented, each condition slot's type code,
// subreports and links, and files the reader must refuse.
#include "engine/rpt/rpt_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/object.h"
#include "report_builder.h"

namespace oskaran::rpt {
namespace {

using namespace testing::rpt_build;
using testing::Bytes;
using testing::BuildReportFile;
using testing::ReportDefinition;
using testing::FieldWriter;
using testing::MakeRecord;

// Database Orders (Id, Amount), both used: {Orders.Id} is pool 0 index 0.
constexpr std::uint16_t kId = 0, kAmount = 1;

struct Built {
  std::vector<Record> formulas;  // 0x0077 records, their pool index in order
  Records layout;
  std::string documentName;
};

ReportDefinition Definition(Built b) {
  ReportDefinition d;
  d.contents.push_back(Root(b.documentName));
  d.contents.push_back(UsedField("Orders.Id", 101));
  d.contents.push_back(UsedField("Orders.Amount", 102));
  for (Record& f : b.formulas) d.contents.push_back(std::move(f));
  Append(d.contents, std::move(b.layout));
  d.qeSession = Database("Orders", {{101, "Id"}, {102, "Amount"}});
  return d;
}

model::Report Read(const ReportDefinition& main, const std::map<std::uint32_t, ReportDefinition>& subs = {}) {
  const Bytes file = BuildReportFile(main, subs);
  return *LoadReportBytes(file, "X.rpt");
}

// The usual areas, file order, with the details' objects given.
Records Layout(Records detailObjects, std::uint16_t objectCount, const std::vector<FieldRef>& detailSlots = {},
               const std::vector<FieldRef>& detailAreaSlots = {}) {
  Records out;
  Append(out, Bracket(0x0084, [] {
           Records r;
           Append(r, Area("PageHeaderArea1", 1, Section(0x0091, "PageHeaderSection1", 0, {})));
           Append(r, Area("PageFooterArea1", 1, Section(0x0093, "PageFooterSection1", 0, {})));
           return r;
         }()));
  Append(out, Bracket(0x0082, [] {
           Records r;
           Append(r, Area("ReportHeaderArea1", 1, Section(0x008D, "ReportHeaderSection1", 0, {})));
           Append(r, Area("ReportFooterArea1", 1, Section(0x008F, "ReportFooterSection1", 0, {})));
           return r;
         }()));
  Records details;
  Append(details, Area("DetailArea1", 1,
                       Section(0x0095, "DetailSection1", objectCount, std::move(detailObjects), detailSlots),
                       detailAreaSlots));
  Append(details, Area("DetailFooter1", 0, {}));
  Append(out, Bracket(0x0086, std::move(details)));
  return out;
}

const model::ReportObject& OnlyObject(const model::Report& r) {
  for (const model::Area& a : r.areas)
    if (a.name == "DetailArea1") return a.sections.at(0).objects.at(0);
  throw std::runtime_error("no details");
}

const model::Area& AreaNamed(const model::Report& r, const std::string& name) {
  for (const model::Area& a : r.areas)
    if (a.name == name) return a;
  throw std::runtime_error("no area " + name);
}

// --- Presentation order ----------------------------------------------------

TEST(NativeAreas, ArePresentedAsTheRuntimePresentsThem) {
  Built b;
  Records layout = Layout({}, 0);
  // Two groups, outermost first in the file, each bracket after its areas.
  for (int g = 1; g <= 2; ++g) {
    const std::string n = std::to_string(g);
    Records group;
    Append(group, Area("GroupHeaderArea" + n, 1, Section(0x0097, "GroupHeaderSection" + n, 0, {})));
    Append(group, Area("GroupFooterArea" + n, 2,
                       [&] {
                         Records s = Section(0x0099, "GroupFooterSection" + n + "a", 0, {});
                         Append(s, Section(0x0099, "GroupFooterSection" + n + "b", 0, {}));
                         return s;
                       }()));
    group.push_back(GroupRecord(DatabaseRef("Orders.Id", g == 1 ? kId : kAmount), g));
    Append(layout, Bracket(0x0088, std::move(group)));
  }
  b.layout = std::move(layout);
  const model::Report r = Read(Definition(std::move(b)));

  std::vector<std::string> names;
  for (const model::Area& a : r.areas) {
    std::string line = a.name + ":";
    for (const model::Section& s : a.sections) line += " " + s.name;
    names.push_back(line);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ReportHeaderArea1: ReportHeaderSection1",
                       "PageHeaderArea1: PageHeaderSection1",
                       "GroupHeaderArea1: GroupHeaderSection1",
                       "GroupHeaderArea2: GroupHeaderSection2",
                       "DetailArea1: DetailSection1",
                       "GroupFooterArea2: GroupFooterSection2a GroupFooterSection2b",
                       "GroupFooterArea1: GroupFooterSection1a GroupFooterSection1b",
                       "ReportFooterArea1: ReportFooterSection1",
                       "PageFooterArea1: PageFooterSection1",
                   }));
  ASSERT_EQ(r.groupNameFields.size(), 2u);
  EXPECT_EQ(r.groupNameFields[0].name, "GroupName ({Orders.Id})");
  EXPECT_EQ(r.groupNameFields[0].groupFormula, "GroupName ({Orders.Id})");
  EXPECT_EQ(r.groupNameFields[0].groupLabel, "Group #1 Name");
  EXPECT_EQ(r.groupNameFields[0].kind, 5);
  EXPECT_EQ(r.groupNameFields[1].name, "GroupName ({Orders.Amount})");
  EXPECT_EQ(r.groupNameFields[1].groupLabel, "Group #2 Name");
}

TEST(NativeAreas, ADetailFooterWithSectionsFollowsTheDetails) {
  Built b;
  Records details;
  Append(details, Area("DetailArea1", 1, Section(0x0095, "DetailSection1", 0, {})));
  Append(details, Area("DetailFooter1", 1, Section(0x0095, "DetailFooterSection1", 0, {})));
  Append(b.layout, Bracket(0x0086, std::move(details)));
  Records report;
  Append(report, Area("ReportHeaderArea1", 1, Section(0x008D, "ReportHeaderSection1", 0, {})));
  Append(report, Area("ReportFooterArea1", 1, Section(0x008F, "ReportFooterSection1", 0, {})));
  Append(b.layout, Bracket(0x0082, std::move(report)));
  const model::Report r = Read(Definition(std::move(b)));
  std::vector<std::string> names;
  for (const model::Area& a : r.areas) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ReportHeaderArea1", "DetailArea1", "DetailFooter1", "ReportFooterArea1"}));
}

// --- Formulas and fields ---------------------------------------------------

TEST(NativeFormulas, NamedOnesKeepFileOrderAndSelectionsGoByKind) {
  Built b;
  b.formulas = {Formula("Zeta", "{Orders.Id}"), Formula("Record_Selection", "{Orders.Amount} > 0", 1),
                Formula("Alpha", "1"), Formula("Group Selection", "{Orders.Id} < 5", 2),
                Formula("Object_Visibility", "true", 6)};
  b.layout = Layout(FieldObject("Field1", FormulaRef("Alpha", 2)), 1);
  const model::Report r = Read(Definition(std::move(b)));
  ASSERT_EQ(r.formulaFields.size(), 2u);
  EXPECT_EQ(r.formulaFields[0].name, "Zeta");
  EXPECT_EQ(r.formulaFields[0].text, "{Orders.Id}");
  EXPECT_EQ(r.formulaFields[1].name, "Alpha");
  EXPECT_EQ(r.recordSelectionFormula, "{Orders.Amount} > 0");
  EXPECT_EQ(r.groupSelectionFormula, "{Orders.Id} < 5");
  EXPECT_EQ(OnlyObject(r).field.name, "{@Alpha}");
  EXPECT_EQ(OnlyObject(r).field.kind, 2);
}

TEST(NativeFields, DataSourcesTakeTheFormulaFormOfTheirPool) {
  struct Case {
    FieldRef source;
    std::int32_t kind;
    std::string name, table, field;
  };
  const std::vector<Case> cases = {
      {DatabaseRef("Orders.Amount", kAmount), 1, "{Orders.Amount}", "Orders", "Amount"},
      {FormulaRef("F", 0), 2, "{@F}", "", ""},
      {FieldRef{"Sum of @F", 2, 0}, 3, "Sum ({@F})", "", ""},
      {FieldRef{"Print Date", 3, 0}, 4, "PrintDate", "", ""},
      {FieldRef{"?Customer", 5, 0}, 6, "{?Customer}", "", ""},
      {FieldRef{"%Expression", 10, 0}, 8, "{%Expression}", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    b.formulas = {Formula("F", "1")};
    b.layout = Layout(FieldObject("Field1", c.source), 1);
    const model::ReportObject o = OnlyObject(Read(Definition(std::move(b))));
    EXPECT_EQ(o.kind, 1);
    EXPECT_EQ(o.field.kind, c.kind);
    EXPECT_EQ(o.field.name, c.name);
    EXPECT_EQ(o.field.tableName, c.table);
    EXPECT_EQ(o.field.fieldName, c.field);
  }
}

TEST(NativeTexts, StayAsTheFileHoldsThem) {
  Built b;
  b.formulas = {Formula("Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xE2\x82\xAC", "\"\xC5\x81\xC3\xB3" "d\xC5\xBA\"\r\n")};
  b.layout = Layout({}, 0);
  const model::Report r = Read(Definition(std::move(b)));
  ASSERT_EQ(r.formulaFields.size(), 1u);
  EXPECT_EQ(r.formulaFields[0].name, "Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xE2\x82\xAC");
  EXPECT_EQ(r.formulaFields[0].text, "\"\xC5\x81\xC3\xB3" "d\xC5\xBA\"\r\n");
}

// --- Condition slots -------------------------------------------------------

struct SlotCase {
  std::uint16_t wrapper;
  std::size_t slot;
  std::int16_t code;  // -1: none
};

// Every slot of every wrapper, written out here rather than taken from the
// reader's tables.
const SlotCase kObjectSlots[] = {
    // object format
    {0x00FD, 0, 60}, {0x00FD, 1, 63}, {0x00FD, 2, -1}, {0x00FD, 3, 61}, {0x00FD, 4, 62}, {0x00FD, 5, 64},
    {0x00FD, 6, 65}, {0x00FD, 7, 68}, {0x00FD, 8, 67}, {0x00FD, 9, 66}, {0x00FD, 10, -1}, {0x00FD, 11, -1},
    {0x00FD, 12, -1}, {0x00FD, 13, -1},
    // border
    {0x00ED, 0, 40}, {0x00ED, 1, 41}, {0x00ED, 2, 42}, {0x00ED, 3, 43}, {0x00ED, 4, 47}, {0x00ED, 5, 48},
    {0x00ED, 6, 44}, {0x00ED, 7, 46}, {0x00ED, 8, 45}, {0x00ED, 9, -1}, {0x00ED, 10, -1},
    // font colour
    {0x0101, 0, 180}, {0x0101, 1, 183}, {0x0101, 2, 184}, {0x0101, 3, 185}, {0x0101, 4, 182}, {0x0101, 5, 181},
    // field sub-formats
    {0x00F1, 0, 80},
    {0x00F9, 0, 105}, {0x00F9, 1, 103}, {0x00F9, 2, 106}, {0x00F9, 3, 102}, {0x00F9, 4, 100}, {0x00F9, 5, 101},
    {0x00F9, 6, 104}, {0x00F9, 7, 110}, {0x00F9, 8, 111}, {0x00F9, 9, 107}, {0x00F9, 10, 108}, {0x00F9, 11, 109},
    {0x00F9, 12, 114}, {0x00F9, 13, 112},
    {0x00EF, 0, -1},
    {0x00F3, 0, 124}, {0x00F3, 1, 120}, {0x00F3, 2, 121}, {0x00F3, 3, 122}, {0x00F3, 4, 125}, {0x00F3, 5, 123},
    {0x00F3, 6, 130}, {0x00F3, 7, 131}, {0x00F3, 8, 132}, {0x00F3, 9, 128}, {0x00F3, 10, 129}, {0x00F3, 11, 133},
    {0x00F3, 12, 126}, {0x00F3, 13, 127}, {0x00F3, 14, 134},
    {0x00F5, 0, 140}, {0x00F5, 1, 141},
    {0x00F7, 0, 160}, {0x00F7, 1, 161}, {0x00F7, 2, 162}, {0x00F7, 3, 163}, {0x00F7, 4, 164}, {0x00F7, 5, 167},
    {0x00F7, 6, 168}, {0x00F7, 7, 166}, {0x00F7, 8, 165},
    {0x00FB, 0, -1}, {0x00FB, 1, -1}, {0x00FB, 2, -1}, {0x00FB, 3, -1}, {0x00FB, 4, -1}, {0x00FB, 5, 200},
    {0x00FB, 6, -1},
};

const SlotCase kSectionSlots[] = {
    {0x00FF, 0, 0}, {0x00FF, 1, 10}, {0x00FF, 2, 3},  {0x00FF, 3, 2},   {0x00FF, 4, 4},   {0x00FF, 5, 5},  {0x00FF, 6, 6},
    {0x00FF, 7, 1}, {0x00FF, 8, 7},  {0x00FF, 9, 9},  {0x00FF, 10, -1}, {0x00FF, 11, 8}, {0x00FF, 12, -1}, {0x00FF, 13, -1},
};

bool IsSubFormat(std::uint16_t wrapper) { return wrapper >= 0x00EF && wrapper <= 0x00FB && wrapper != 0x00ED; }

model::Conditions Expected(const SlotCase& c) {
  if (c.code < 0) return {};
  return {{c.code, "{Orders.Amount} > 1"}};
}

TEST(NativeConditions, EachObjectSlotGivesItsTypeCode) {
  for (const SlotCase& c : kObjectSlots) {
    SCOPED_TRACE("wrapper " + std::to_string(c.wrapper) + " slot " + std::to_string(c.slot));
    Built b;
    b.formulas = {Formula("Cond", "{Orders.Amount} > 1", 6)};
    Records wrappers;
    if (IsSubFormat(c.wrapper)) wrappers.push_back(MakeRecord(0x00EA));
    wrappers.push_back(Wrapper(c.wrapper, FilledSlot(c.slot, FormulaRef("Cond", 0))));
    if (IsSubFormat(c.wrapper)) wrappers.push_back(MakeRecord(0x00EB));
    b.layout = Layout(FieldObject("Field1", DatabaseRef("Orders.Id", kId), std::move(wrappers)), 1);
    EXPECT_EQ(OnlyObject(Read(Definition(std::move(b)))).conditions, Expected(c));
  }
}

TEST(NativeConditions, EachAreaAndSectionSlotGivesItsTypeCode) {
  for (const SlotCase& c : kSectionSlots) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    for (const bool onArea : {false, true}) {
      Built b;
      b.formulas = {Formula("Cond", "{Orders.Amount} > 1", 6)};
      const std::vector<FieldRef> slots = FilledSlot(c.slot, FormulaRef("Cond", 0));
      b.layout = Layout({}, 0, onArea ? std::vector<FieldRef>{} : slots, onArea ? slots : std::vector<FieldRef>{});
      const model::Report r = Read(Definition(std::move(b)));
      const model::Area& area = AreaNamed(r, "DetailArea1");
      EXPECT_EQ(onArea ? area.conditions : area.sections.at(0).conditions, Expected(c)) << (onArea ? "area" : "section");
      EXPECT_TRUE((onArea ? area.sections.at(0).conditions : area.conditions).empty());
    }
  }
}

TEST(NativeConditions, FirstFilledSlotWinsAndEmptyFormulasGiveNone) {
  Built b;
  b.formulas = {Formula("Empty", "", 6), Formula("First", "{Orders.Id} = 1", 6), Formula("Second", "{Orders.Id} = 2", 6)};
  Records wrappers;
  wrappers.push_back(Wrapper(0x00FD, {FormulaRef("Empty", 0), FormulaRef("Second", 2)}));
  wrappers.push_back(MakeRecord(0x00EA));
  wrappers.push_back(Wrapper(0x00F9, FilledSlot(4, FormulaRef("First", 1))));   // currency
  wrappers.push_back(Wrapper(0x00F9, FilledSlot(4, FormulaRef("Second", 2))));  // number
  wrappers.push_back(MakeRecord(0x00EB));
  b.layout = Layout(FieldObject("Field1", DatabaseRef("Orders.Id", kId), std::move(wrappers)), 1);
  EXPECT_EQ(OnlyObject(Read(Definition(std::move(b)))).conditions,
            (model::Conditions{{63, "{Orders.Id} = 2"}, {100, "{Orders.Id} = 1"}}));
}

// --- Subreports ------------------------------------------------------------

TEST(NativeSubreports, AreNamedByTheirStorageAndFedByTheirLinks) {
  Built main;
  main.formulas = {Formula("Caption", "\"Open {Orders.Id}\"", 6)};
  main.layout = Layout(SubreportObject("Subreport1", 4, {DatabaseRef("Orders.Id", kId), {"?Param", 5, 0}},
                                       FormulaRef("Caption", 0)),
                       1);
  Built sub;
  sub.documentName = "Lines of the order";
  sub.layout = Layout(FieldObject("Field1", DatabaseRef("Orders.Amount", kAmount)), 1);
  const model::Report r = Read(Definition(std::move(main)), {{4, Definition(std::move(sub))}});
  const model::ReportObject& o = OnlyObject(r);
  EXPECT_EQ(o.kind, 5);
  EXPECT_EQ(o.name, "Subreport1");
  EXPECT_EQ(o.subreportName, "Lines of the order");
  EXPECT_EQ(o.conditions, (model::Conditions{{220, "\"Open {Orders.Id}\""}}));
  ASSERT_EQ(r.subreports.size(), 1u);
  EXPECT_EQ(r.subreports[0].name, "Lines of the order");
  ASSERT_EQ(r.subreports[0].links.size(), 2u);
  EXPECT_EQ(r.subreports[0].links[0].mainReportField.name, "{Orders.Id}");
  EXPECT_EQ(r.subreports[0].links[0].mainReportField.kind, 1);
  EXPECT_EQ(r.subreports[0].links[1].mainReportField.name, "{?Param}");
  EXPECT_EQ(OnlyObject(r.subreports[0]).field.name, "{Orders.Amount}");
}

TEST(NativeSubreports, AMissingSubdocumentNamesNoSubreport) {
  Built main;
  main.layout = Layout(SubreportObject("Subreport1", 7), 1);
  const model::Report r = Read(Definition(std::move(main)));
  EXPECT_EQ(OnlyObject(r).subreportName, "Subdocument 7");
  EXPECT_TRUE(r.subreports.empty());
}

// --- Files the reader refuses ---------------------------------------------

TEST(NativeBadFiles, WhatDoesNotFitTheKnownLayoutIsRefused) {
  struct Case {
    const char* what;
    ReportDefinition definition;
  };
  auto with = [](Records detailObjects, std::uint16_t count) {
    Built b;
    b.formulas = {Formula("C", "{Orders.Id} = 1", 6)};
    b.layout = Layout(std::move(detailObjects), count);
    return Definition(std::move(b));
  };
  std::vector<Case> cases;
  cases.push_back({"a database field that does not resolve", with(FieldObject("F", DatabaseRef("Orders.X", 2)), 1)});
  cases.push_back({"a formula that does not resolve", with(FieldObject("F", FormulaRef("Nothing", 0)), 1)});
  cases.push_back({"a group name without its group", with(FieldObject("F", {"Group #1 Name", 4, 0}), 1)});
  cases.push_back({"a field object without a source", with(FieldObject("F", {}), 1)});
  cases.push_back({"a section that holds fewer objects than it states", with({}, 1)});
  cases.push_back({"a field of an unknown pool", with(FieldObject("F", {"X", 7, 0}), 1)});
  cases.push_back({"a condition slot the wrapper does not have",
                   with(FieldObject("F", DatabaseRef("Orders.Id", kId), {Wrapper(0x0101, FilledSlot(6, FormulaRef("C", 0)))}), 1)});
  cases.push_back({"a condition slot naming a database field",
                   with(FieldObject("F", DatabaseRef("Orders.Id", kId), {Wrapper(0x00FD, {DatabaseRef("Orders.Id", kId)})}), 1)});
  cases.push_back({"a subreport link before any subreport object",
                   with({MakeRecord(0x0106, FieldWriter().U16(0).Reference(DatabaseRef("Orders.Id", kId)).I16(1).bytes())}, 0)});
  {
    ReportDefinition d = with({}, 0);
    for (Record& r : d.contents)
      if (r.type == 0x008A) r.body.resize(5);  // cut inside the section count
    cases.push_back({"an area record cut short", std::move(d)});
  }
  {
    ReportDefinition d = with({}, 0);
    for (Record& r : d.contents)
      if (r.type == 0x008A) r.schema = 0x0701;
    cases.push_back({"an unknown schema word", std::move(d)});
  }
  {
    ReportDefinition d = with({}, 0);
    d.contents.erase(d.contents.begin());
    cases.push_back({"no report root", std::move(d)});
  }
  {
    ReportDefinition d = with({}, 0);
    d.qeSession = Database("Orders", {{101, "Id"}});
    cases.push_back({"a used field missing from the database", std::move(d)});
  }
  {
    ReportDefinition d = with({}, 0);
    for (std::size_t i = 0; i < d.contents.size(); ++i)
      if (d.contents[i].type == 0x0087) d.contents.erase(d.contents.begin() + static_cast<std::ptrdiff_t>(i));
    cases.push_back({"an area bracket left open", std::move(d)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = BuildReportFile(c.definition);
    try {
      LoadReportBytes(file, "Bad.rpt");
      ADD_FAILURE() << "read";
    } catch (const engine::Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Bad.rpt: ")) << e.what();
    }
  }
}

}  // namespace
}  // namespace oskaran::rpt
