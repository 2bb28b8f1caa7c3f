// Where a report uses its database: its tables and their columns, and every
// item that names a field (groups, sorts, summaries, running totals, links,
// parameters, formulas with their texts, placed and shown fields). The
// readers fill it only when a run asks for it (an output that lists uses);
// the audit never reads it. Fields are kept in their formula form
// ({Alias.Field}, {@Name}, {#Name}, {%Name}, {?Name}, or a summary's
// "Sum ({T.F})"), exactly as spelled in the report. Texts are UTF-8.
//
// Never a credential: user ids, passwords, connection strings and the raw
// server description are not read into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oskaran::engine {

struct WhereUsedColumn {
  std::string name;
  std::string type;     // the value type's name (String, Number, Date, ...)
  std::int64_t length = -1;  // -1: unlimited or not told
};

struct WhereUsedTable {
  std::string alias;     // the {Alias.Field} part
  std::string name;      // the table's own name ("Command" for a command)
  std::string location;  // the qualified name, where told
  std::string kind;      // "table", "view", "stored procedure", "SQL command", or "" when not told
  std::string command;   // a command's SQL text
  std::string driver;    // the connection's
  std::string databaseType;
  std::string server;
  std::string database;
  std::vector<WhereUsedColumn> columns;  // every column the table lists
};

struct WhereUsedLink {
  std::vector<std::string> from;  // fields, in formula form
  std::vector<std::string> to;
  std::string op;    // "=", "<>", ...
  std::string join;  // "inner", "left outer", ...
};

// A field with what it does there: a sort's or group's direction, a
// summary's operation, a running total's role, a cross-tab's or chart's
// part.
struct WhereUsedField {
  std::string field;
  std::string detail;
};

struct WhereUsedSummary {
  std::string form;       // as formulas name it: "Sum ({T.F})"
  std::string operation;  // "Sum"
  std::string field;      // the summarized field
  std::string owner;      // "report", "group", "chart", "cross-tab"
};

struct WhereUsedRunningTotal {
  std::string name;  // bare: Total for {#Total}
  std::string summarized;
  std::string second;
  std::string reset;     // the field whose change resets it, if any
  std::string evaluate;  // the field (or formula) that decides when it counts
};

// A formula text and what owns it: a named formula ("formula", its name),
// a selection ("record selection", "group selection"), a condition
// ("condition": the owner's name and the condition's code), or an SQL
// expression ("SQL expression", its name).
struct WhereUsedFormula {
  std::string kind;
  std::string name;
  std::string text;
};

struct WhereUsedParameter {
  std::string name;
  std::string type;
  bool linked = false;  // fed by the main report through a subreport link
};

struct WhereUsedSubreportLink {
  std::string mainField;  // the main report's field, in formula form
  std::string parameter;  // the subreport's parameter it feeds, where told
};

struct WhereUsed {
  std::string readFrom;  // "report file" or "dump"
  // What the reading could not hold: a dump has no cross-tab or chart
  // content ("cross-tab", "chart").
  std::vector<std::string> notHeld;
  std::vector<WhereUsedTable> tables;
  std::vector<WhereUsedLink> links;
  std::vector<WhereUsedField> placed;  // field and blob field objects
  std::vector<WhereUsedField> shown;   // fields embedded in text objects
  std::vector<WhereUsedField> sorts;   // detail: "ascending", "descending"
  std::vector<WhereUsedField> groups;  // the condition field
  std::vector<WhereUsedSummary> summaries;
  std::vector<WhereUsedRunningTotal> runningTotals;
  std::vector<WhereUsedField> crossTabs;  // detail: "row", "column", "summarized"
  std::vector<WhereUsedField> charts;     // detail: "on change of", "summarized"
  std::vector<WhereUsedFormula> formulas;
  std::vector<WhereUsedParameter> parameters;
  std::vector<WhereUsedSubreportLink> subreportLinks;  // those feeding this report
  // The fields of this report's that those links filter, where told;
  // detail: the parameter fed ({?Name}), else the main report's field.
  std::vector<WhereUsedField> linkFilters;
};

// The server a connection names, never its secrets: a description that is
// a whole connection string ("DRIVER=...;SERVERNODE=h:30015;PWD=...")
// gives its server part alone (SERVERNODE, Server, Data Source, DSN, any
// case), or nothing; any other text is the server itself.
inline std::string ServerOnly(std::string_view description) {
  if (description.find('=') == std::string_view::npos) return std::string(description);
  const auto lower = [](std::string_view t) {
    std::string out(t);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  std::string found;
  std::size_t at = 0;
  while (at <= description.size()) {
    std::size_t end = description.find(';', at);
    if (end == std::string_view::npos) end = description.size();
    const std::string_view part = description.substr(at, end - at);
    const std::size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string key = lower(part.substr(0, eq));
      while (!key.empty() && key.front() == ' ') key.erase(key.begin());
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (found.empty() && (key == "servernode" || key == "server" || key == "data source" || key == "dsn"))
        found = std::string(part.substr(eq + 1));
    }
    at = end + 1;
  }
  return found;
}

}  // namespace oskaran::engine
