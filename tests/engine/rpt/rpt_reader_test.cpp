// The report model read from small report files built record by record:
// the order in which areas are presented, each condition slot's type code,
// subreports and links, and files the reader must refuse.
#include "engine/rpt/rpt_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/object.h"
#include "expect_error.h"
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

// What differs from one test to the next; Definition supplies the rest. A main report can leave
// documentName empty, as the name is looked at for subreports.
struct Built {
  std::vector<Record> formulas;  // record::kFormula records, their pool index in order
  Records layout;
  std::string documentName;
};

// Puts the records in file order: root, used fields, formulas, layout. The refuse tests take a
// finished definition from here and damage one thing in it.
ReportDefinition Definition(Built b) {
  ReportDefinition d;
  d.contents.push_back(Root(b.documentName));
  // The order of these two gives the pool indexes, 0 for kId and 1 for kAmount. Swapping them
  // would make the DatabaseRef calls in the tests point at the wrong field.
  d.contents.push_back(UsedField("Orders.Id", 101));
  d.contents.push_back(UsedField("Orders.Amount", 102));
  for (Record& f : b.formulas) d.contents.push_back(std::move(f));
  Append(d.contents, std::move(b.layout));
  // Ids 101 and 102 repeat those of the used fields above; without the match the reader cannot tie
  // a used field to its column.
  d.qeSession = Database("Orders", {{101, "Id"}, {102, "Amount"}});
  return d;
}

// Goes through the bytes of a whole file, so writer and reader are both exercised, and returns the
// model by value. The keys of subs are the Subdocument numbers that subreport objects name.
model::Report Read(const ReportDefinition& main, const std::map<std::uint32_t, ReportDefinition>& subs = {}) {
  const Bytes file = BuildReportFile(main, subs);
  return *LoadReportBytes(file, "X.rpt");
}

// The usual areas, file order, with the details' objects given.
Records Layout(Records detailObjects, std::uint16_t objectCount, const std::vector<FieldRef>& detailSlots = {},
               const std::vector<FieldRef>& detailAreaSlots = {}) {
  // Page areas come before report areas here, unlike in the order of presentation, so a reader
  // that merely kept file order would fail the order test. objectCount must equal the number of
  // objects in detailObjects unless a mismatch is wanted.
  Records out;
  Append(out, Bracket(record::kPageAreas, [] {
           Records r;
           Append(r, Area("PageHeaderArea1", 1, Section(record::kPageHeaderBand, "PageHeaderSection1", 0, {})));
           Append(r, Area("PageFooterArea1", 1, Section(record::kPageFooterBand, "PageFooterSection1", 0, {})));
           return r;
         }()));
  Append(out, Bracket(record::kReportAreas, [] {
           Records r;
           Append(r, Area("ReportHeaderArea1", 1, Section(record::kReportHeaderBand, "ReportHeaderSection1", 0, {})));
           Append(r, Area("ReportFooterArea1", 1, Section(record::kReportFooterBand, "ReportFooterSection1", 0, {})));
           return r;
         }()));
  Records details;
  Append(details,
         Area("DetailArea1", 1,
              Section(record::kDetailBand, "DetailSection1", objectCount, std::move(detailObjects), detailSlots),
              detailAreaSlots));
  // A detail footer with no sections, which the reader leaves out of the model's areas.
  Append(details, Area("DetailFooter1", 0, {}));
  Append(out, Bracket(record::kDetailAreas, std::move(details)));
  return out;
}

// Gives the first object of the first detail section; at() throws when either is missing, which
// fails the test. The reference points into r, so with a temporary report it has to be used or
// copied within the same statement.
const model::ReportObject& OnlyObject(const model::Report& r) {
  for (const model::Area& a : r.areas)
    if (a.name == "DetailArea1") return a.sections.at(0).objects.at(0);
  throw std::runtime_error("no details");
}

// The reference lives as long as r. A missing area throws with its name instead of giving an empty
// area whose conditions would pass as none.
const model::Area& AreaNamed(const model::Report& r, const std::string& name) {
  for (const model::Area& a : r.areas)
    if (a.name == name) return a;
  throw std::runtime_error("no area " + name);
}

// Group number's area bracket: empty header and footer areas, then its
// group record.
Records GroupBracket(int number, Record group) {
  // number goes into the names of areas and sections alone; the group record is passed in whole,
  // so its name reference can differ from the group's position.
  const std::string n = std::to_string(number);
  Records out;
  Append(out, Area("GroupHeaderArea" + n, 1, Section(record::kGroupHeaderBand, "GroupHeaderSection" + n, 0, {})));
  Append(out, Area("GroupFooterArea" + n, 1, Section(record::kGroupFooterBand, "GroupFooterSection" + n, 0, {})));
  out.push_back(std::move(group));
  return Bracket(record::kGroupAreas, std::move(out));
}

// --- Presentation order ----------------------------------------------------

TEST(NativeAreas, ArePresentedAsTheRuntimePresentsThem) {
  // Group brackets follow the details in this file, so the reader has to move the headers in front
  // of the details and turn the footers' order round.
  Built b;
  Records layout = Layout({}, 0);
  // Two groups, outermost first in the file, each bracket after its areas.
  for (int g = 1; g <= 2; ++g) {
    const std::string n = std::to_string(g);
    Records group;
    Append(group, Area("GroupHeaderArea" + n, 1, Section(record::kGroupHeaderBand, "GroupHeaderSection" + n, 0, {})));
    // Two sections in the footer area show that reversing the footer areas leaves the sections
    // inside each of them in file order, a before b.
    Append(group, Area("GroupFooterArea" + n, 2, [&] {
             Records s = Section(record::kGroupFooterBand, "GroupFooterSection" + n + "a", 0, {});
             Append(s, Section(record::kGroupFooterBand, "GroupFooterSection" + n + "b", 0, {}));
             return s;
           }()));
    group.push_back(GroupRecord(DatabaseRef("Orders.Id", g == 1 ? kId : kAmount), g));
    Append(layout, Bracket(record::kGroupAreas, std::move(group)));
  }
  b.layout = std::move(layout);
  const model::Report r = Read(Definition(std::move(b)));

  std::vector<std::string> names;
  for (const model::Area& a : r.areas) {
    // One line per area, such as "PageHeaderArea1: PageHeaderSection1", so a single comparison
    // checks the order of areas and of the sections within them.
    std::string line = a.name + ":";
    for (const model::Section& s : a.sections) line += " " + s.name;
    names.push_back(line);
  }
  // Headers run from the outermost group inwards and footers back outwards, which nests group 2
  // inside group 1. The page footer comes last, even after the report footer, and the empty
  // DetailFooter1 does not appear.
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
  // Group name fields keep the order of the groups. Name and formula are built from the condition
  // field, while the label is the text of the group's own name reference.
  ASSERT_EQ(r.groupNameFields.size(), 2u);
  EXPECT_EQ(r.groupNameFields[0].name, "GroupName ({Orders.Id})");
  EXPECT_EQ(r.groupNameFields[0].groupFormula, "GroupName ({Orders.Id})");
  EXPECT_EQ(r.groupNameFields[0].groupLabel, "Group #1 Name");
  EXPECT_EQ(static_cast<int>(r.groupNameFields[0].kind), 5);
  EXPECT_EQ(r.groupNameFields[1].name, "GroupName ({Orders.Amount})");
  EXPECT_EQ(r.groupNameFields[1].groupLabel, "Group #2 Name");
}

// The counterpart of Layout's empty detail footer: with one section it is kept, right after the
// details. The file has no page areas, and its report bracket comes after the details, yet the
// report header is still presented first.
TEST(NativeAreas, ADetailFooterWithSectionsFollowsTheDetails) {
  Built b;
  Records details;
  Append(details, Area("DetailArea1", 1, Section(record::kDetailBand, "DetailSection1", 0, {})));
  Append(details, Area("DetailFooter1", 1, Section(record::kDetailBand, "DetailFooterSection1", 0, {})));
  Append(b.layout, Bracket(record::kDetailAreas, std::move(details)));
  Records report;
  Append(report, Area("ReportHeaderArea1", 1, Section(record::kReportHeaderBand, "ReportHeaderSection1", 0, {})));
  Append(report, Area("ReportFooterArea1", 1, Section(record::kReportFooterBand, "ReportFooterSection1", 0, {})));
  Append(b.layout, Bracket(record::kReportAreas, std::move(report)));
  const model::Report r = Read(Definition(std::move(b)));
  std::vector<std::string> names;
  for (const model::Area& a : r.areas) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ReportHeaderArea1", "DetailArea1", "DetailFooter1", "ReportFooterArea1"}));
}

// --- Groups ----------------------------------------------------------------

// A group name field goes by the group's own group name reference, its text
// and index: the text is the designer's wording, the index not the group's
// position, and a group may have none.
TEST(NativeGroups, GroupNameReferencesResolveByTheGroupsOwnReference) {
  // The two references handed to GroupRecord; a default nameRef makes a group without a name
  // field.
  struct Group {
    FieldRef condition, nameRef;
  };
  struct Case {
    const char* what;
    std::vector<Group> groups;
    FieldRef source;  // of the field object in the details
    std::string sourceName;
    std::vector<std::string> names, labels;  // the group name fields'
  };
  const FieldRef id = DatabaseRef("Orders.Id", kId), amount = DatabaseRef("Orders.Amount", kAmount);
  const std::string byId = "GroupName ({Orders.Id})", byAmount = "GroupName ({Orders.Amount})";
  // Text and index must both match. In the second case the source has index 0 and the text of "nr.
  // 2", so it finds the second group, not the first. In the fourth the label is empty, so it is
  // made from the position, and the unnamed first group counts: "Group #2 Name". In the last two
  // only one half matches, and the field keeps the reference's own text as its name.
  const std::vector<Case> cases = {
      {"a label in the designer's language",
       {{id, {"Nombre de grupo #1", 4, 0}}},
       {"Nombre de grupo #1", 4, 0},
       byId,
       {byId},
       {"Nombre de grupo #1"}},
      {"an index that is not the group's position",
       {{id, {"Navn p\xC3\xA5 gruppe nr. 1", 4, 1}}, {amount, {"Navn p\xC3\xA5 gruppe nr. 2", 4, 0}}},
       {"Navn p\xC3\xA5 gruppe nr. 2", 4, 0},
       byAmount,
       {byId, byAmount},
       {"Navn p\xC3\xA5 gruppe nr. 1", "Navn p\xC3\xA5 gruppe nr. 2"}},
      {"a group without a name field between named ones",
       {{id, {"Group #1 Name", 4, 1}}, {{}, {}}, {amount, {"Group #3 Name", 4, 0}}},
       {"Group #3 Name", 4, 0},
       byAmount,
       {byId, byAmount},
       {"Group #1 Name", "Group #3 Name"}},
      {"an empty label, labelled by the group's position",
       {{{}, {}}, {amount, {"", 4, 0}}},
       {"", 4, 0},
       byAmount,
       {byAmount},
       {"Group #2 Name"}},
      {"a reference whose index no group holds", {{id, {"Group #1 Name", 4, 0}}}, {"Group #1 Name", 4, 1},
       "Group #1 Name", {byId}, {"Group #1 Name"}},
      {"a reference whose text no group holds", {{id, {"Group #1 Name", 4, 0}}}, {"Group #2 Name", 4, 0},
       "Group #2 Name", {byId}, {"Group #1 Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b;
    // The field object stands in the details, ahead of the group brackets added below, so its
    // reference can be resolved only once the groups further on are known.
    b.layout = Layout(FieldObject("Field1", c.source), 1);
    for (std::size_t g = 0; g < c.groups.size(); ++g)
      Append(b.layout, GroupBracket(static_cast<int>(g + 1), GroupRecord(c.groups[g].condition, c.groups[g].nameRef)));
    const model::Report r = Read(Definition(std::move(b)));
    // The kind is that of a group name field even when no group matches; a failed match shows in
    // the name alone.
    EXPECT_EQ(static_cast<int>(OnlyObject(r).field.kind), 5);
    EXPECT_EQ(OnlyObject(r).field.name, c.sourceName);
    std::vector<std::string> names, labels;
    // A group without a name reference gives no entry, so this list can be shorter than c.groups:
    // three groups give two names in the third case.
    for (const model::GroupNameField& f : r.groupNameFields) {
      EXPECT_EQ(static_cast<int>(f.kind), 5);
      EXPECT_EQ(f.groupFormula, f.name);
      names.push_back(f.name);
      labels.push_back(f.groupLabel);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(labels, c.labels);
  }
}

// --- Text objects ----------------------------------------------------------

// A text object's conditions are its own (object format, border, the font
// of its text runs). A field embedded in its text brings its own font and
// formats, which are the embedded field's, and places nothing.
TEST(NativeTextObjects, EmbeddedFieldsKeepTheirFormatsToThemselves) {
  Built b;
  // Their order fixes the indexes used below: Visible 0, Red 1, Blue 2, Decimals 3.
  b.formulas = {Formula("Visible", "{Orders.Id} > 0", 6), Formula("Red", "{Orders.Id} = 1", 6),
                Formula("Blue", "{Orders.Id} = 2", 6), Formula("Decimals", "{Orders.Amount} > 2", 6)};
  // Writes the opener only. The closer is pushed separately, because what stands between the two
  // belongs to the embedded field.
  const auto embedded = [](const FieldRef& ref) {
    return MakeRecord(record::kEmbeddedField, FieldWriter().Reference(ref).U32(0).U16(0).bytes());
  };
  Records content;
  content.push_back(Wrapper(wrapper::kObjectFormat, FilledSlot(0, FormulaRef("Visible", 0))));
  content.push_back(embedded(DatabaseRef("Orders.Amount", kAmount)));
  // The same wrapper type and slot as the text run's below. Only its place between the opener and
  // closer makes Blue a condition of the embedded field and not of the text object.
  content.push_back(Wrapper(wrapper::kFontColor, FilledSlot(0, FormulaRef("Blue", 2))));
  content.push_back(MakeRecord(record::kSubFormatsBegin));
  // An empty number format ahead of the filled one: it contributes nothing and must not keep the
  // second from being read.
  content.push_back(Wrapper(wrapper::kNumberFormat, {}));
  content.push_back(Wrapper(wrapper::kNumberFormat, FilledSlot(4, FormulaRef("Decimals", 3))));
  content.push_back(MakeRecord(record::kSubFormatsEnd));
  content.push_back(MakeRecord(CloserOf(record::kEmbeddedField)));
  content.push_back(Wrapper(wrapper::kFontColor, FilledSlot(0, FormulaRef("Red", 1))));  // a text run's
  // Index 7 is beyond the two used fields, so this reference resolves to nothing.
  content.push_back(embedded(DatabaseRef("Orders.Gone", 7)));
  content.push_back(MakeRecord(CloserOf(record::kEmbeddedField)));
  b.layout = Layout(PlainObject(record::kTextObject, "Text1", std::move(content)), 1);
  // The object is copied here, before the temporary report it lives in is destroyed.
  const model::ReportObject o = OnlyObject(Read(Definition(std::move(b))));

  EXPECT_EQ(static_cast<int>(o.kind), 2);
  // Code 60 comes from slot 0 of the object format and 180 from slot 0 of the font colour. A
  // leaking Blue or Decimals would show up as a changed or additional entry.
  EXPECT_EQ(o.conditions, (model::Conditions{{60, "{Orders.Id} > 0"}, {180, "{Orders.Id} = 1"}}));
  // The embedded references do not become the text object's own data source, which stays empty.
  EXPECT_EQ(static_cast<int>(o.field.kind), 0);
  EXPECT_EQ(o.field.name, "");
  ASSERT_EQ(o.embeddedFields.size(), 2u);
  EXPECT_EQ(static_cast<int>(o.embeddedFields[0].field.kind), 1);
  EXPECT_EQ(o.embeddedFields[0].field.name, "{Orders.Amount}");
  EXPECT_EQ(o.embeddedFields[0].conditions,
            (model::Conditions{{180, "{Orders.Id} = 2"}, {100, "{Orders.Amount} > 2"}}));
  // One that does not resolve keeps its text and no kind.
  EXPECT_EQ(static_cast<int>(o.embeddedFields[1].field.kind), 0);
  EXPECT_EQ(o.embeddedFields[1].field.name, "Orders.Gone");
  EXPECT_TRUE(o.embeddedFields[1].conditions.empty());
}

// --- Formulas and fields ---------------------------------------------------

TEST(NativeFormulas, NamedOnesKeepFileOrderAndSelectionsGoByKind) {
  Built b;
  // Zeta and Alpha are of kind 0 and become formula fields in file order, not sorted by name.
  // Kinds 1 and 2 go to the two selection formulas, and the one of kind 6 is listed nowhere.
  b.formulas = {Formula("Zeta", "{Orders.Id}"), Formula("Record_Selection", "{Orders.Amount} > 0", 1),
                Formula("Alpha", "1"), Formula("Group Selection", "{Orders.Id} < 5", 2),
                Formula("Object_Visibility", "true", 6)};
  // Index 2, because the record selection between Zeta and Alpha takes a place in the pool
  // although it is not listed as a formula field.
  b.layout = Layout(FieldObject("Field1", FormulaRef("Alpha", 2)), 1);
  const model::Report r = Read(Definition(std::move(b)));
  ASSERT_EQ(r.formulaFields.size(), 2u);
  EXPECT_EQ(r.formulaFields[0].name, "Zeta");
  EXPECT_EQ(r.formulaFields[0].text, "{Orders.Id}");
  EXPECT_EQ(r.formulaFields[1].name, "Alpha");
  EXPECT_EQ(r.recordSelectionFormula, "{Orders.Amount} > 0");
  EXPECT_EQ(r.groupSelectionFormula, "{Orders.Id} < 5");
  EXPECT_EQ(OnlyObject(r).field.name, "{@Alpha}");
  EXPECT_EQ(static_cast<int>(OnlyObject(r).field.kind), 2);
}

// One field object per case, each with a source from another pool. The expected name is the form
// used in formula text, so "Print Date" loses its space and "Sum of @F" becomes "Sum ({@F})".
TEST(NativeFields, DataSourcesTakeTheFormulaFormOfTheirPool) {
  struct Case {
    FieldRef source;
    std::int32_t kind;
    std::string name, table, field;
  };
  // Pool numbers and expected kinds are different numberings: pool 5 gives kind 6 and pool 10
  // gives kind 8. Table and field names are filled for the database field alone.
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
    // Gives FormulaRef("F", 0) something to resolve to; a formula source that does not resolve
    // would make the reader refuse the file.
    b.formulas = {Formula("F", "1")};
    b.layout = Layout(FieldObject("Field1", c.source), 1);
    const model::ReportObject o = OnlyObject(Read(Definition(std::move(b))));
    EXPECT_EQ(static_cast<int>(o.kind), 1);
    EXPECT_EQ(static_cast<int>(o.field.kind), c.kind);
    EXPECT_EQ(o.field.name, c.name);
    EXPECT_EQ(o.field.tableName, c.table);
    EXPECT_EQ(o.field.fieldName, c.field);
  }
}

TEST(NativeTexts, StayAsTheFileHoldsThem) {
  Built b;
  // UTF-8 bytes in the name and the text, with a line end that must stay as CR LF. The literal is
  // split before the "d" because a hex escape takes every hex digit that follows, and "\xB3d"
  // would be read as a single escape.
  b.formulas = {Formula("Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xE2\x82\xAC", "\"\xC5\x81\xC3\xB3" "d\xC5\xBA\"\r\n")};
  b.layout = Layout({}, 0);
  const model::Report r = Read(Definition(std::move(b)));
  ASSERT_EQ(r.formulaFields.size(), 1u);
  EXPECT_EQ(r.formulaFields[0].name, "Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xE2\x82\xAC");
  EXPECT_EQ(r.formulaFields[0].text, "\"\xC5\x81\xC3\xB3" "d\xC5\xBA\"\r\n");
}

// --- Condition slots -------------------------------------------------------

struct SlotCase {
  // Says which condition type code comes out when this one slot of this wrapper holds a formula.
  std::uint16_t wrapper;
  std::size_t slot;
  std::int16_t code;  // -1: none
};

// Every slot of every wrapper, written out here rather than taken from the
// reader's tables.
const SlotCase kObjectSlots[] = {
    // object format
    {wrapper::kObjectFormat, 0, 60}, {wrapper::kObjectFormat, 1, 63}, {wrapper::kObjectFormat, 2, -1},
    {wrapper::kObjectFormat, 3, 61}, {wrapper::kObjectFormat, 4, 62}, {wrapper::kObjectFormat, 5, 64},
    {wrapper::kObjectFormat, 6, 65}, {wrapper::kObjectFormat, 7, 68}, {wrapper::kObjectFormat, 8, 67},
    {wrapper::kObjectFormat, 9, 66}, {wrapper::kObjectFormat, 10, -1}, {wrapper::kObjectFormat, 11, -1},
    {wrapper::kObjectFormat, 12, -1}, {wrapper::kObjectFormat, 13, -1},
    // border
    {wrapper::kBorder, 0, 40}, {wrapper::kBorder, 1, 41}, {wrapper::kBorder, 2, 42}, {wrapper::kBorder, 3, 43},
    {wrapper::kBorder, 4, 47}, {wrapper::kBorder, 5, 48}, {wrapper::kBorder, 6, 44}, {wrapper::kBorder, 7, 46},
    {wrapper::kBorder, 8, 45}, {wrapper::kBorder, 9, -1}, {wrapper::kBorder, 10, -1},
    // font colour
    {wrapper::kFontColor, 0, 180}, {wrapper::kFontColor, 1, 183}, {wrapper::kFontColor, 2, 184},
    {wrapper::kFontColor, 3, 185}, {wrapper::kFontColor, 4, 182}, {wrapper::kFontColor, 5, 181},
    // field sub-formats
    {wrapper::kCommonFormat, 0, 80},
    {wrapper::kNumberFormat, 0, 105}, {wrapper::kNumberFormat, 1, 103}, {wrapper::kNumberFormat, 2, 106},
    {wrapper::kNumberFormat, 3, 102}, {wrapper::kNumberFormat, 4, 100}, {wrapper::kNumberFormat, 5, 101},
    {wrapper::kNumberFormat, 6, 104}, {wrapper::kNumberFormat, 7, 110}, {wrapper::kNumberFormat, 8, 111},
    {wrapper::kNumberFormat, 9, 107}, {wrapper::kNumberFormat, 10, 108}, {wrapper::kNumberFormat, 11, 109},
    {wrapper::kNumberFormat, 12, 114}, {wrapper::kNumberFormat, 13, 112},
    {wrapper::kBooleanFormat, 0, -1},
    {wrapper::kDateFormat, 0, 124}, {wrapper::kDateFormat, 1, 120}, {wrapper::kDateFormat, 2, 121},
    {wrapper::kDateFormat, 3, 122}, {wrapper::kDateFormat, 4, 125}, {wrapper::kDateFormat, 5, 123},
    {wrapper::kDateFormat, 6, 130}, {wrapper::kDateFormat, 7, 131}, {wrapper::kDateFormat, 8, 132},
    {wrapper::kDateFormat, 9, 128}, {wrapper::kDateFormat, 10, 129}, {wrapper::kDateFormat, 11, 133},
    {wrapper::kDateFormat, 12, 126}, {wrapper::kDateFormat, 13, 127}, {wrapper::kDateFormat, 14, 134},
    {wrapper::kDateTimeFormat, 0, 140}, {wrapper::kDateTimeFormat, 1, 141},
    {wrapper::kTimeFormat, 0, 160}, {wrapper::kTimeFormat, 1, 161}, {wrapper::kTimeFormat, 2, 162},
    {wrapper::kTimeFormat, 3, 163}, {wrapper::kTimeFormat, 4, 164}, {wrapper::kTimeFormat, 5, 167},
    {wrapper::kTimeFormat, 6, 168}, {wrapper::kTimeFormat, 7, 166}, {wrapper::kTimeFormat, 8, 165},
    {wrapper::kStringFormat, 0, -1}, {wrapper::kStringFormat, 1, -1}, {wrapper::kStringFormat, 2, -1},
    {wrapper::kStringFormat, 3, -1}, {wrapper::kStringFormat, 4, -1}, {wrapper::kStringFormat, 5, 200},
    {wrapper::kStringFormat, 6, -1},
};

// Used for areas and for sections alike. The codes do not follow the slots: slot 1 gives 10 and
// slot 7 gives 1. Code 0 is a real code, so an absent one has to be negative.
const SlotCase kSectionSlots[] = {
    {wrapper::kAreaOrSection, 0, 0}, {wrapper::kAreaOrSection, 1, 10}, {wrapper::kAreaOrSection, 2, 3},
    {wrapper::kAreaOrSection, 3, 2}, {wrapper::kAreaOrSection, 4, 4}, {wrapper::kAreaOrSection, 5, 5},
    {wrapper::kAreaOrSection, 6, 6}, {wrapper::kAreaOrSection, 7, 1}, {wrapper::kAreaOrSection, 8, 7},
    {wrapper::kAreaOrSection, 9, 9}, {wrapper::kAreaOrSection, 10, -1}, {wrapper::kAreaOrSection, 11, 8},
    {wrapper::kAreaOrSection, 12, -1}, {wrapper::kAreaOrSection, 13, -1},
};

// Tells which wrappers have to stand inside a sub-formats bracket. The test relies on the numeric
// order of the wrapper constants; kBorder is taken out by name because a border wrapper stands
// directly in the object.
bool IsSubFormat(std::uint16_t type) {
  return type >= wrapper::kBooleanFormat && type <= wrapper::kStringFormat && type != wrapper::kBorder;
}

// The text has to stay the same as that of the "Cond" formula in the two tests below. The
// comparison is with less than zero, so that slot 0 of an area or section, whose code is 0, still
// expects a condition.
model::Conditions Expected(const SlotCase& c) {
  if (c.code < 0) return {};
  return {{c.code, "{Orders.Amount} > 1"}};
}

// Builds a separate file for each row with just that slot filled. Comparing the whole condition
// list catches a wrong code as well as a condition from a slot that should give none.
TEST(NativeConditions, EachObjectSlotGivesItsTypeCode) {
  for (const SlotCase& c : kObjectSlots) {
    SCOPED_TRACE("wrapper " + std::to_string(c.wrapper) + " slot " + std::to_string(c.slot));
    Built b;
    b.formulas = {Formula("Cond", "{Orders.Amount} > 1", 6)};
    Records wrappers;
    // The bracket is opened and closed around the one wrapper for sub-formats only; object format,
    // border and font colour go straight into the object.
    if (IsSubFormat(c.wrapper)) wrappers.push_back(MakeRecord(record::kSubFormatsBegin));
    wrappers.push_back(Wrapper(c.wrapper, FilledSlot(c.slot, FormulaRef("Cond", 0))));
    if (IsSubFormat(c.wrapper)) wrappers.push_back(MakeRecord(record::kSubFormatsEnd));
    b.layout = Layout(FieldObject("Field1", DatabaseRef("Orders.Id", kId), std::move(wrappers)), 1);
    EXPECT_EQ(OnlyObject(Read(Definition(std::move(b)))).conditions, Expected(c));
  }
}

// Runs each slot twice, once on the detail section and once on its area, since both use the same
// wrapper type and differ only in where it stands.
TEST(NativeConditions, EachAreaAndSectionSlotGivesItsTypeCode) {
  for (const SlotCase& c : kSectionSlots) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    for (const bool onArea : {false, true}) {
      Built b;
      b.formulas = {Formula("Cond", "{Orders.Amount} > 1", 6)};
      const std::vector<FieldRef> slots = FilledSlot(c.slot, FormulaRef("Cond", 0));
      // The slots go to just one of the two holders, and the other gets a wrapper without any
      // slots.
      b.layout = Layout({}, 0, onArea ? std::vector<FieldRef>{} : slots, onArea ? slots : std::vector<FieldRef>{});
      const model::Report r = Read(Definition(std::move(b)));
      const model::Area& area = AreaNamed(r, "DetailArea1");
      EXPECT_EQ(onArea ? area.conditions : area.sections.at(0).conditions, Expected(c)) << (onArea ? "area" : "section");
      // The holder that was left empty must stay so: an area's condition is not passed down to its
      // section, nor a section's up to its area.
      EXPECT_TRUE((onArea ? area.sections.at(0).conditions : area.conditions).empty());
    }
  }
}

// Two rules in one object. Slot 0 of the object format names a formula with empty text, so code 60
// is missing and only slot 1 gives its 63. Both number formats fill slot 4, code 100, and the
// first one's formula is kept.
TEST(NativeConditions, FirstFilledSlotWinsAndEmptyFormulasGiveNone) {
  Built b;
  b.formulas = {Formula("Empty", "", 6), Formula("First", "{Orders.Id} = 1", 6), Formula("Second", "{Orders.Id} = 2", 6)};
  Records wrappers;
  wrappers.push_back(Wrapper(wrapper::kObjectFormat, {FormulaRef("Empty", 0), FormulaRef("Second", 2)}));
  wrappers.push_back(MakeRecord(record::kSubFormatsBegin));
  wrappers.push_back(Wrapper(wrapper::kNumberFormat, FilledSlot(4, FormulaRef("First", 1))));   // currency
  wrappers.push_back(Wrapper(wrapper::kNumberFormat, FilledSlot(4, FormulaRef("Second", 2))));  // number
  wrappers.push_back(MakeRecord(record::kSubFormatsEnd));
  b.layout = Layout(FieldObject("Field1", DatabaseRef("Orders.Id", kId), std::move(wrappers)), 1);
  EXPECT_EQ(OnlyObject(Read(Definition(std::move(b)))).conditions,
            (model::Conditions{{63, "{Orders.Id} = 2"}, {100, "{Orders.Id} = 1"}}));
}

// --- Subreports ------------------------------------------------------------

TEST(NativeSubreports, AreNamedByTheirStorageAndFedByTheirLinks) {
  Built main;
  main.formulas = {Formula("Caption", "\"Open {Orders.Id}\"", 6)};
  // The 4 is the Subdocument number and has to equal the key under which the subreport's
  // definition is passed to Read. The second link names a parameter by text alone, as Definition
  // writes no parameter records.
  main.layout = Layout(SubreportObject("Subreport1", 4, {DatabaseRef("Orders.Id", kId), {"?Param", 5, 0}},
                                       FormulaRef("Caption", 0)),
                       1);
  Built sub;
  // The subreport takes its name from this root record; the object in the main report has the
  // separate name "Subreport1".
  sub.documentName = "Lines of the order";
  // The subreport is a full definition with its own used fields and database, so kAmount is an
  // index into its own pool.
  sub.layout = Layout(FieldObject("Field1", DatabaseRef("Orders.Amount", kAmount)), 1);
  const model::Report r = Read(Definition(std::move(main)), {{4, Definition(std::move(sub))}});
  const model::ReportObject& o = OnlyObject(r);
  EXPECT_EQ(static_cast<int>(o.kind), 5);
  EXPECT_EQ(o.name, "Subreport1");
  EXPECT_EQ(o.subreportName, "Lines of the order");
  // The caption formula comes out as a condition with code 220; the tab text reference is empty
  // and adds none.
  EXPECT_EQ(o.conditions, (model::Conditions{{220, "\"Open {Orders.Id}\""}}));
  ASSERT_EQ(r.subreports.size(), 1u);
  EXPECT_EQ(r.subreports[0].name, "Lines of the order");
  ASSERT_EQ(r.subreports[0].links.size(), 2u);
  EXPECT_EQ(r.subreports[0].links[0].mainReportField.name, "{Orders.Id}");
  EXPECT_EQ(static_cast<int>(r.subreports[0].links[0].mainReportField.kind), 1);
  EXPECT_EQ(r.subreports[0].links[1].mainReportField.name, "{?Param}");
  // A subreport's model can be searched like the main report's, so the same helper finds its
  // detail object.
  EXPECT_EQ(OnlyObject(r.subreports[0]).field.name, "{Orders.Amount}");
}

// The object names Subdocument 7 and the file has none. The report is still read: the object gets
// a name made from the number, and no subreport is listed.
TEST(NativeSubreports, AMissingSubdocumentNamesNoSubreport) {
  Built main;
  main.layout = Layout(SubreportObject("Subreport1", 7), 1);
  const model::Report r = Read(Definition(std::move(main)));
  EXPECT_EQ(OnlyObject(r).subreportName, "Subdocument 7");
  EXPECT_TRUE(r.subreports.empty());
}

// --- Files the reader refuses ---------------------------------------------

TEST(NativeBadFiles, WhatDoesNotFitTheKnownLayoutIsRefused) {
  using E = engine::ErrorKind;
  // One file to refuse, with the error kind and message expected. subreports has a default so that
  // most cases can leave it out.
  struct Case {
    const char* what;
    ReportDefinition definition;
    E kind;
    const char* reason;  // after the file's name
    std::map<std::uint32_t, ReportDefinition> subreports = {};
  };
  // A definition that differs from a readable one only in the detail objects and their stated
  // count. Formula C has index 0, for the cases that need a condition that resolves.
  auto with = [](Records detailObjects, std::uint16_t count) {
    Built b;
    b.formulas = {Formula("C", "{Orders.Id} = 1", 6)};
    b.layout = Layout(std::move(detailObjects), count);
    return Definition(std::move(b));
  };
  std::vector<Case> cases;
  cases.push_back({"a database field that does not resolve", with(FieldObject("F", DatabaseRef("Orders.X", 2)), 1),
                   E::kUnresolvedReference, "the database field Orders.X does not resolve"});
  cases.push_back({"a formula that does not resolve", with(FieldObject("F", FormulaRef("Nothing", 0)), 1),
                   E::kUnresolvedReference, "the formula @Nothing does not resolve"});
  {
    // The group's name reference is in pool 5, where a group name has to be in pool 4.
    ReportDefinition d = with({}, 0);
    Append(d.contents, GroupBracket(1, GroupRecord(DatabaseRef("Orders.Id", kId), {"Group #1 Name", 5, 0})));
    cases.push_back({"a group name reference of another pool", std::move(d), E::kMalformed,
                     "a group's name field is not a group name"});
  }
  // An opener without a closer. The next three cases misplace openers and closers: one left open
  // when the text ends, a second opened inside the first, and a closer when no field is open.
  const Record embeddedId =
      MakeRecord(record::kEmbeddedField, FieldWriter().Reference(DatabaseRef("Orders.Id", kId)).bytes());
  cases.push_back({"an embedded field left open at its text's end",
                   with(PlainObject(record::kTextObject, "Text1", {embeddedId}), 1), E::kMalformed,
                   "an embedded field ends outside its text"});
  cases.push_back({"an embedded field opened inside another",
                   with(PlainObject(record::kTextObject, "Text1", {embeddedId, embeddedId}), 1), E::kMalformed,
                   "an embedded field opens or closes out of place"});
  cases.push_back({"an embedded field closed twice",
                   with(PlainObject(record::kTextObject, "Text1", {MakeRecord(CloserOf(record::kEmbeddedField))}), 1),
                   E::kMalformed, "an embedded field opens or closes out of place"});
  cases.push_back({"a field object without a source", with(FieldObject("F", {}), 1), E::kMalformed,
                   "the field object F has no data source"});
  // with states one object here while the section holds none.
  cases.push_back({"a section that holds fewer objects than it states", with({}, 1), E::kCountMismatch,
                   "the section DetailSection1 does not hold the objects it states"});
  cases.push_back({"a field of an unknown pool", with(FieldObject("F", {"X", 7, 0}), 1), E::kUnresolvedReference,
                   "the field X is of an unknown kind"});
  // The font colour wrapper has slots 0 to 5, so filling slot 6 goes one past its end. The formula
  // itself resolves, which leaves the slot as the only thing to object to.
  cases.push_back({"a condition slot the wrapper does not have",
                   with(FieldObject("F", DatabaseRef("Orders.Id", kId),
                                    {Wrapper(wrapper::kFontColor, FilledSlot(6, FormulaRef("C", 0)))}),
                        1),
                   E::kMalformed, "the condition record 0x0101 fills a slot it does not have"});
  // A slot may hold only a formula. Orders.Id is a good database field, yet it is looked up as a
  // formula and reported as one.
  cases.push_back({"a condition slot naming a database field",
                   with(FieldObject("F", DatabaseRef("Orders.Id", kId),
                                    {Wrapper(wrapper::kObjectFormat, {DatabaseRef("Orders.Id", kId)})}),
                        1),
                   E::kUnresolvedReference, "the formula Orders.Id does not resolve"});
  // The stated object count is 0 because a link is not an object; otherwise the count could be
  // what the reader objects to.
  cases.push_back({"a subreport link before any subreport object",
                   with({MakeRecord(record::kSubreportLink,
                                    FieldWriter().U16(0).Reference(DatabaseRef("Orders.Id", kId)).I16(1).bytes())},
                        0),
                   E::kMalformed, "a subreport link stands before any subreport object"});
  {
    ReportDefinition d = with({}, 0);
    for (Record& r : d.contents)
      if (r.type == record::kArea) r.body.resize(5);  // cut inside the section count
    cases.push_back(
        {"an area record cut short", std::move(d), E::kMalformed, "record field: 2 bytes wanted at offset 4"});
  }
  {
    ReportDefinition d = with({}, 0);
    // The body stays intact and only the schema word changes, so the reader has to check that word
    // and not just the record's type and length.
    for (Record& r : d.contents)
      if (r.type == record::kArea) r.schema = 0x0701;
    cases.push_back(
        {"an unknown schema word", std::move(d), E::kUnknownSchema, "the record 0x008A has an unknown schema word"});
  }
  {
    ReportDefinition d = with({}, 0);
    // With the root gone, Contents begins with a used field record.
    d.contents.erase(d.contents.begin());
    cases.push_back({"no report root", std::move(d), E::kMalformed, "Contents does not begin with the report root"});
  }
  {
    ReportDefinition d = with({}, 0);
    // Drops the Amount column while its used field record stays, so id 102 has nothing to refer
    // to.
    d.qeSession = Database("Orders", {{101, "Id"}});
    cases.push_back({"a used field missing from the database", std::move(d), E::kUnresolvedReference,
                     "the used field Orders.Amount names no database field"});
  }
  {
    ReportDefinition d = with({}, 0);
    // Layout writes a single details bracket and writes it last, so this removes the last record
    // of Contents and the file ends with the bracket open. With one match, erasing inside the loop
    // skips nothing that matters.
    for (std::size_t i = 0; i < d.contents.size(); ++i)
      if (d.contents[i].type == CloserOf(record::kDetailAreas))
        d.contents.erase(d.contents.begin() + static_cast<std::ptrdiff_t>(i));
    cases.push_back({"an area bracket left open", std::move(d), E::kMalformed, "the layout ends inside an item"});
  }
  {
    // No object in the main report names Subdocument 3, yet it is read and its error refuses the
    // whole file. The message puts the subdocument's number in front of the reason.
    ReportDefinition sub = with({}, 0);
    sub.contents.erase(sub.contents.begin());
    cases.push_back({"a subreport without its report root",
                     with({}, 0),
                     E::kMalformed,
                     "Subdocument 3: Contents does not begin with the report root",
                     {{3, std::move(sub)}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built outside the lambda below, so an error thrown while writing the file cannot be taken
    // for the reader's refusal.
    const Bytes file = BuildReportFile(c.definition, c.subreports);
    EXPECT_TRUE(
        testing::FailsWith([&] { LoadReportBytes(file, "Bad.rpt"); }, c.kind, std::string("Bad.rpt: ") + c.reason));
  }
}

}  // namespace
}  // namespace oskaran::rpt
