// The uses of a report's columns from what its engine read, row by row,
// and the CSV cells they are written in.
#include "audit/where_used_uses.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "outputs/used_csv.h"

namespace oskaran::audit {
namespace {

using Row = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// Flattens each use into a tuple, so one EXPECT_EQ compares a whole list, order included. The
// `table` pointer is left out, so tests check it on its own.
std::vector<Row> Rows(const std::vector<ColumnUse>& uses) {
  std::vector<Row> rows;
  for (const ColumnUse& u : uses) rows.emplace_back(u.alias, u.column, u.use, u.context, u.chain);
  return rows;
}

// The name is copied from `t.alias` because the parameter has already been moved from. Alias and
// name are therefore equal in these tables.
engine::WhereUsedTable Table(std::string alias, std::vector<std::string> columns) {
  engine::WhereUsedTable t;
  t.alias = std::move(alias);
  t.name = t.alias;
  for (std::string& c : columns) t.columns.push_back({std::move(c), "String", 10});
  return t;
}

// The separator between the steps of a chain: U+2192 in UTF-8 with a space on each side, five
// bytes in all.
const std::string kArrow = " \xE2\x86\x92 ";

// The expected order is part of the check: direct uses come first, then columns reached through
// used formulas, then those of formulas nothing uses.
TEST(WhereUsedUses, EachItemGivesItsUseAndFormulasKeepTheirChain) {
  engine::WhereUsed r;
  r.tables = {Table("Orders", {"Id", "Amount", "State", "Note"}), Table("Lines", {"OrderId", "Qty"})};
  // ORDERS.ID must match without regard to case and come out spelled as the table has it. Placing
  // Net makes it a used formula, and Gross through it.
  r.placed = {{"{ORDERS.ID}", "Field1"}, {"{@Net}", "Field2"}};
  // Net's Orders.Note stands in a comment and Old's Orders.Id in a string, so neither gives a row.
  r.formulas = {{"record selection", "", "{Orders.State} = 'NY'"},
                {"formula", "Net", "{@Gross} - {Lines.Qty} // {Orders.Note}"},
                {"formula", "Gross", "{Orders.Amount} * 2"},
                {"formula", "Old", "{Orders.Note} & \"{Orders.Id}\""},
                {"condition", "Field1", "{Orders.Amount} > 0"}};
  r.groups = {{"{Orders.State}", ""}};
  // The sort names a formula, not a column, so it adds no row. Gross keeps the single chain that
  // starts at Net.
  r.sorts = {{"{@Gross}", "descending"}};
  r.summaries = {{"Sum ({Lines.Qty})", "Sum", "{Lines.Qty}", "group"}};
  r.runningTotals = {{"Count", "{@Net}", "", "{Orders.State}", ""}};
  // One link gives two rows, one for each end, with the same context.
  r.links = {{{"{Orders.Id}"}, {"{Lines.OrderId}"}, "=", "inner"}};
  const std::vector<Row> expected = {
      {"Orders", "Id", "placed", "Field1", ""},
      {"Orders", "State", "record selection", "", ""},
      {"Orders", "Amount", "formula", "condition of Field1", ""},
      {"Orders", "State", "group", "group 1", ""},
      {"Lines", "Qty", "summary", "Sum ({Lines.Qty}) (group)", ""},
      {"Orders", "State", "running total", "{#Count} reset", ""},
      {"Orders", "Id", "table link", "{Orders.Id} = {Lines.OrderId} (inner)", ""},
      {"Lines", "OrderId", "table link", "{Orders.Id} = {Lines.OrderId} (inner)", ""},
      {"Lines", "Qty", "formula", "Net", "{@Net}" + kArrow + "{Lines.Qty}"},
      {"Orders", "Amount", "formula", "Gross", "{@Net}" + kArrow + "{@Gross}" + kArrow + "{Orders.Amount}"},
      {"Orders", "Note", "formula not used", "Old", "{@Old}" + kArrow + "{Orders.Note}"},
  };
  EXPECT_EQ(Rows(UsesOf(r, nullptr)), expected);
  // With the unused columns: Orders.Note is named only by a formula that
  // nothing uses, which is still a use.
  const std::vector<ColumnUse> all = UsesOf(r, nullptr);
  ASSERT_EQ(all.size(), expected.size());
  ASSERT_NE(all[0].table, nullptr);
  EXPECT_EQ(all[0].table->alias, "Orders");
}

TEST(WhereUsedUses, AColumnNoUseNamesIsUnusedAndASubreportLinkIsTheMainReportsColumn) {
  engine::WhereUsed main;
  main.tables = {Table("Orders", {"Id", "Spare"})};
  main.placed = {{"{Orders.Id}", "Field1"}};
  EXPECT_EQ(Rows(UsesOf(main, nullptr)),
            (std::vector<Row>{{"Orders", "Id", "placed", "Field1", ""}, {"Orders", "Spare", "unused", "", ""}}));
  // The subreport has no tables of its own, so its link can only be resolved through the main
  // report passed as second argument.
  engine::WhereUsed sub;
  sub.subreportLinks = {{"{orders.id}", "{?Pm-Orders.Id}"}};
  const std::vector<ColumnUse> uses = UsesOf(sub, &main);
  EXPECT_EQ(Rows(uses), (std::vector<Row>{{"Orders", "Id", "subreport link", "{?Pm-Orders.Id}", ""}}));
  ASSERT_NE(uses[0].table, nullptr);
  EXPECT_EQ(uses[0].table->name, "Orders");
}

// F0 names F1 and so on to F19999, which names {T.C}. Written whole, the chain would take about
// 269 KB. The test wants one use whose chain keeps its first steps and its column, with "..." for
// the middle.
TEST(WhereUsedUses, FormulasNestedDeepGiveABoundedChain) {
  engine::WhereUsed r;
  r.tables = {Table("T", {"C"})};
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i)
    r.formulas.push_back({"formula", "F" + std::to_string(i),
                          i + 1 < kDepth ? "{@F" + std::to_string(i + 1) + "}" : std::string("{T.C}")});
  r.placed = {{"{@F0}", "Field1"}};
  const std::vector<ColumnUse> uses = UsesOf(r, nullptr);
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].use, "formula");
  // rfind from position 0 tests only the start of the chain. A failure prints 80 bytes of it.
  EXPECT_EQ(uses[0].chain.rfind("{@F0}" + kArrow + "{@F1}" + kArrow, 0), 0u) << uses[0].chain.substr(0, 80);
  EXPECT_NE(uses[0].chain.find(kArrow + "..." + kArrow + "{T.C}"), std::string::npos);
  EXPECT_LT(uses[0].chain.size(), 1000u);
}

// The newline ends the comment, so {@I} after it counts again.
TEST(WhereUsedUses, BracesInStringsAndCommentsNameNothing) {
  EXPECT_EQ(BracedFields("{A.B} & \"{C.D}\" & '{E.F}' // {G.H}\n{@I}"),
            (std::vector<std::string>{"{A.B}", "{@I}"}));
}

// A leading =, +, -, @, tab or carriage return gets an apostrophe, so that a spreadsheet takes the
// cell as text. The apostrophe goes inside the quotes when the cell needs them too: =a,b becomes
// "'=a,b". An = further in changes nothing.
TEST(WhereUsedCsv, CellsAreQuotedAndFormulasNeutralised) {
  // In the longer cells the comma is byte 9 of 17, opening the second block, while the quote is
  // byte 17, alone past two blocks.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Orders", "Orders"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=a,b", "\"'=a,b\""},
      {"a=b", "a=b"},
      {std::string("bad \xFF byte"), "bad \xEF\xBF\xBD byte"},
      // Longer cells, read eight bytes at a time: what must be seen, in a
      // whole block or in the bytes past the last one.
      {"abcdefgh,ijklmnop", "\"abcdefgh,ijklmnop\""},
      {"abcdefghijklmnop\"", "\"abcdefghijklmnop\"\"\""},
      {"abcdefghijklmno\n", "\"abcdefghijklmno\n\""},
      {"{@A} \xE2\x86\x92 {@B} \xE2\x86\x92 {T.C}", "{@A} \xE2\x86\x92 {@B} \xE2\x86\x92 {T.C}"},
      {std::string("abcdefghijklmno\xC3"), "abcdefghijklmno\xEF\xBF\xBD"},
      {std::string("abcdefgh\xE2\x86ijk, q"), "\"abcdefgh\xEF\xBF\xBDijk, q\""},
      {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
  };
  for (const auto& [text, cell] : cases) {
    std::string out;
    outputs::AppendCsvCell(text, out);
    EXPECT_EQ(out, cell) << text;
  }
  // A file's name keeps its bytes, quoted as any cell.
  std::string name;
  // Replacing the invalid byte would give the name of another file, so it stays. The comma still
  // forces the quotes.
  outputs::AppendCsvCell(std::string("R\xFF,long name.rpt"), name, outputs::CellText::kFileName);
  EXPECT_EQ(name, std::string("\"R\xFF,long name.rpt\""));
}

TEST(WhereUsedServer, AConnectionStringGivesItsServerAlone) {
  EXPECT_EQ(engine::ServerOnly("hana01"), "hana01");
  EXPECT_EQ(engine::ServerOnly("DRIVER={HDBODBC};UID=SYSTEM;PWD=secret;SERVERNODE=hana01:30015"), "hana01:30015");
  EXPECT_EQ(engine::ServerOnly("Provider=SQLOLEDB;Data Source=sql1;Password=secret"), "sql1");
  // With no server key the answer is empty. Giving back the input, as for a bare name, would show
  // the password.
  EXPECT_EQ(engine::ServerOnly("UID=me;PWD=secret"), "");
}

}  // namespace
}  // namespace oskaran::audit
