// Where a hand-built report file uses its columns, as the native reader
// reads it beside the model: a descending group, a running total's reset
// and evaluate fields, and a subreport link that feeds a parameter and
// filters a column of the subreport's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/where_used_uses.h"
#include "engine/rpt/rpt_reader.h"
#include "report_builder.h"

namespace oskaran::rpt {
namespace {

using namespace testing::rpt_build;
using testing::BuildReportFile;
using testing::FieldWriter;
using testing::MakeRecord;
using testing::ReportDefinition;

// alias|column|use|context|chain, "unused" ones too.
std::vector<std::string> Rows(const engine::WhereUsed& used, const engine::WhereUsed* main) {
  std::vector<std::string> out;
  for (const audit::ColumnUse& u : audit::UsesOf(used, main))
    out.push_back(u.alias + "|" + u.column + "|" + u.use + "|" + u.context + "|" + u.chain);
  return out;
}

// Orders (Id, Amount, Region): Amount placed; a group on Region,
// descending; the running total Running sums Amount, resets on a change of
// Region and counts when {@Big} holds, Count below; the subreport Lines is linked on
// {Orders.Id} to its parameter ?Pm-Orders.Id (id 7), which filters
// {Lines.OrderId}.
TEST(NativeWhereUsed, GroupsRunningTotalsAndLinkedParametersAreUses) {
  const FieldRef id = DatabaseRef("Orders.Id", 0), amount = DatabaseRef("Orders.Amount", 1),
                 region = DatabaseRef("Orders.Region", 2);
  ReportDefinition main;
  main.contents.push_back(Root(""));
  main.contents.push_back(UsedField("Orders.Id", 101));
  main.contents.push_back(UsedField("Orders.Amount", 102));
  main.contents.push_back(UsedField("Orders.Region", 103));
  main.contents.push_back(Formula("Big", "{Orders.Id} > 100"));
  main.contents.push_back(MakeRecord(
      record::kRunningTotal, FieldWriter().Narrow(1).Reference(region).Narrow(3).Reference(FormulaRef("Big", 0)).bytes(),
      {MakeRecord(record::kRunningTotalBody, FieldWriter().Narrow(0).Narrow(0).U16(0).Reference(amount).Reference({}).bytes(),
                  {Named("Running")})}));
  // Count counts Id, resets with group 1 (a u16 after kind 2), counts on
  // a change of Amount.
  main.contents.push_back(MakeRecord(
      record::kRunningTotal, FieldWriter().Narrow(2).U16(1).Narrow(1).Reference(amount).bytes(),
      {MakeRecord(record::kRunningTotalBody, FieldWriter().Narrow(6).Narrow(0).U16(0).Reference(id).Reference({}).bytes(),
                  {Named("Count")})}));
  Records group;
  Append(group, Area("GroupHeaderArea1", 1, Section(record::kGroupHeaderBand, "GroupHeaderSection1", 0, {})));
  Append(group, Area("GroupFooterArea1", 1, Section(record::kGroupFooterBand, "GroupFooterSection1", 0, {})));
  group.push_back(MakeRecord(record::kGroup, FieldWriter()
                                                 .Reference(region)
                                                 .Narrow(0)
                                                 .Narrow(1)  // descending
                                                 .Narrow(0)
                                                 .String("")
                                                 .I16(0)
                                                 .I16(0)
                                                 .String("")
                                                 .Reference({"Group #1 Name", pool::kGroupName, 0})
                                                 .Reference({})
                                                 .bytes()));
  Append(main.contents, Bracket(record::kGroupAreas, std::move(group)));
  Records objects = FieldObject("Amount1", amount);
  objects.push_back(MakeRecord(record::kSubreportObject,
                               FieldWriter().U32(1).I16(1).I16(0).Reference({}).Reference({}).bytes(),
                               {ObjectBody("Lines1")}));
  // The link: parameter id 7, the main field, flag 0, then pool 0 index 0
  // of the subreport's.
  objects.push_back(MakeRecord(record::kSubreportLink,
                               FieldWriter().U16(7).Reference(id).I16(0).Narrow(pool::kDatabaseField).U16(0).bytes()));
  objects.push_back(MakeRecord(CloserOf(record::kSubreportObject)));
  Append(main.contents, Bracket(record::kDetailAreas,
                                Area("DetailArea1", 1, Section(record::kDetailBand, "DetailSection1", 2, std::move(objects)))));
  main.qeSession = Database("Orders", {{101, "Id"}, {102, "Amount"}, {103, "Region"}});

  ReportDefinition sub;
  sub.contents.push_back(Root("Lines"));
  sub.contents.push_back(UsedField("Lines.OrderId", 201));
  sub.contents.push_back(MakeRecord(0x007A, FieldWriter().U16(7).String("").bytes(),
                                    {MakeRecord(record::kName, FieldWriter().String("?Pm-Orders.Id").Narrow(6).bytes())}));
  sub.qeSession = Database("Lines", {{201, "OrderId"}, {202, "Qty"}});

  const auto report = LoadReportBytes(BuildReportFile(main, {{1, sub}}), "X.rpt", /*whereUsed=*/true);
  ASSERT_NE(report->whereUsed, nullptr);
  EXPECT_EQ(Rows(*report->whereUsed, nullptr), (std::vector<std::string>{
                                                    "Orders|Amount|placed|Amount1|",
                                                    "Orders|Region|group|group 1 (descending)|",
                                                    "Orders|Amount|running total|{#Running}|",
                                                    "Orders|Region|running total|{#Running} reset|",
                                                    "Orders|Id|running total|{#Count}|",
                                                    "Orders|Amount|running total|{#Count} evaluate|",
                                                    "Orders|Id|formula|Big|{@Big} \xE2\x86\x92 {Orders.Id}",
                                                }));
  ASSERT_EQ(report->subreports.size(), 1u);
  const engine::WhereUsed& lines = *report->subreports[0].whereUsed;
  EXPECT_EQ(Rows(lines, report->whereUsed.get()), (std::vector<std::string>{
                                                      "Orders|Id|subreport link|{?Pm-Orders.Id}|",
                                                      "Lines|OrderId|parameter|{?Pm-Orders.Id}|",
                                                      "Lines|Qty|unused||",
                                                  }));
  ASSERT_EQ(lines.parameters.size(), 1u);
  EXPECT_EQ(lines.parameters[0].name, "Pm-Orders.Id");
  EXPECT_TRUE(lines.parameters[0].linked);
  // The running total's fields as read, the evaluate formula among them.
  ASSERT_EQ(report->whereUsed->runningTotals.size(), 2u);
  EXPECT_EQ(report->whereUsed->runningTotals[0].evaluate, "{@Big}");
  EXPECT_EQ(report->whereUsed->runningTotals[1].reset, "");
}

}  // namespace
}  // namespace oskaran::rpt
