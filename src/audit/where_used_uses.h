// The uses of a report's columns, made from what its engine read
// (engine/where_used.h) on the walk's thread, for the outputs that list
// them (/JSON:, /USED:), which only write them.
//
// Every place that names a column directly is one use, named by what it
// is: placed (a field or blob field object), shown (embedded in a text
// object), formula (a named formula that something uses, or a condition
// formula), formula not used (a named formula that nothing reaches),
// record selection, group selection, group, sort, summary, running total,
// cross-tab, chart, table link, subreport link (the main report's column
// that feeds a subreport; listed with the subreport), parameter (the
// subreport's column that such a link filters, by the parameter it feeds)
// and SQL expression.
// A column reached through formulas keeps its chain: "{@A} → {@B} →
// {T.C}", from the first formula that a use reaches down to the column;
// a direct use has the empty chain. Of several paths the chain is the
// shortest from the first item met, in the order of the report's items
// (named formulas in the reader's order); past 32 links it ends in "...". A formula, running total, summary or
// SQL expression is used when a placed or shown field, a selection, a
// condition, a group, a sort, a summary, a running total, a chart, a
// cross-tab or a subreport link reaches it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/where_used.h"

namespace oskaran::audit {

struct ColumnUse {
  std::string alias;   // as the table stores it, when listed; else as the report spells it
  std::string column;  // as the table stores it, when listed; else as spelled
  std::string use;
  std::string context;
  std::string chain;
  // The table it belongs to, among the report's tables (for a subreport
  // link, main's: see TableOf); null when none lists the alias.
  const engine::WhereUsedTable* table = nullptr;
};

// The uses of report, in the order of its items; then a use "unused" for
// each column of its tables that no use names. main: the main report's,
// for a subreport's links (null: they have no table).
std::vector<ColumnUse> UsesOf(const engine::WhereUsed& report, const engine::WhereUsed* main);

// A use as the outputs list it: a subreport link's with the main report's
// table and spelling (main: the main report's data; null for the main
// report itself), any other as it is.
ColumnUse AsListed(ColumnUse use, const engine::WhereUsed* main);

// The table and names a use is listed with (AsListed), without a copy:
// views into use and main.
struct ListedNames {
  const engine::WhereUsedTable* table;
  std::string_view alias;
  std::string_view column;
};
ListedNames ListedNamesOf(const ColumnUse& use, const engine::WhereUsed* main);

// The where-used data of a report, and its uses, for ReportWhereUsed;
// subreport links' tables are the main report's, found by the writers.
struct ReportUses {
  std::shared_ptr<const engine::WhereUsed> used;
  std::vector<ColumnUse> uses;
};

// The brace tokens of a formula text, in order: {T.F}, {@A}, {?P}, ...,
// outside string literals and // comments.
std::vector<std::string> BracedFields(const std::string& text);

}  // namespace oskaran::audit
