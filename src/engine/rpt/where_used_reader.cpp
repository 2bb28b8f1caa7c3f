/*
 * Gathers where a report uses its database into one engine::WhereUsed: tables and joins from the
 * session records, and groups, sorts, summaries, parameters and the like from the Contents
 * records. ReadWhereUsed drives it. Walk carries the current connection down to the tables and
 * sets joins aside until the columns are known. ReadContents then reads summaries first, because
 * references name them by position, and subreport links last, because they look up parameters.
 * Errors are mostly caught close to the record that raised them, so what does not fit the expected
 * layout is left out and the rest kept.
 */
#include "engine/rpt/where_used_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.h"
#include "engine/rpt/field_reader.h"
#include "engine/rpt/records.h"
#include "util/ascii.h"

namespace oskaran::rpt {

namespace {

// Both types are compared with records of the session only, never with those of Contents.
constexpr std::uint16_t kPropertyValue = 0x000C;
constexpr std::uint16_t kTableLink = 0x000A;

// The value types as the dumps name them.
std::string TypeName(std::uint32_t type) {
  // Types 6, 16 and 17 all become Number, so the stored type cannot be told back from the name.
  switch (type) {
    case 2: return "Int16s";
    case 4: return "Int32s";
    case 6:
    case 16:
    case 17: return "Number";
    case 7: return "Currency";
    case 8: return "Boolean";
    case 9: return "Date";
    case 10: return "Time";
    case 11: return "String";
    case 13: return "PersistentMemo";
    case 14: return "Blob";
    case 15: return "DateTime";
  }
  // A type not listed is given as its number: 12 gives "12".
  return std::to_string(type);
}

// Unlike the names around it, a kind not listed gives an empty text, not its number.
std::string TableKind(std::uint32_t kind) {
  switch (kind) {
    case 1: return "table";
    case 2: return "view";
    case 7: return "SQL command";
  }
  return "";
}

// The value is matched whole, not bit by bit: 4 gives "=", while 12 is no listed operator and
// gives "12".
std::string Operator(std::uint32_t op) {
  switch (op) {
    case 4: return "=";
    case 8: return "<>";
    case 16: return "<";
    case 32: return "<=";
    case 64: return ">";
    case 128: return ">=";
  }
  return std::to_string(op);
}

std::string Join(std::uint32_t join) {
  switch (join) {
    case 1: return "inner";
    case 2: return "left outer";
    case 4: return "right outer";
    case 8: return "full outer";
  }
  return std::to_string(join);
}

// What a table is told of its connection. ReadTable copies the four texts into each table, so a
// Connection need not outlive the walk below it.
struct Connection {
  std::string driver, databaseType, server, database;
};

// A column by its field id, its table's alias and its name as views into
// the session's records, for the table links (spelled only when a link
// names it).
struct ColumnId {
  std::uint32_t id = 0;
  std::string_view alias;
  std::string_view name;
  // Compares ids alone, so columns of one id count as equal and a stable sort leaves them in the
  // order they were read.
  bool operator<(const ColumnId& other) const { return id < other.id; }
};
using ColumnIds = std::vector<ColumnId>;

// A property's string value, or empty; only asked for the keys allowed.
std::string PropertyValue(const RecordNode& property) {
  // The value record is either a child of the property or one level further down; there the last
  // one of a child's children counts. The first child that leads to a value decides, even when
  // that value turns out not to be a string.
  for (const RecordNode& below : property.children()) {
    const RecordNode* value = &below;
    if (value->type != kPropertyValue) {
      value = nullptr;
      for (const RecordNode& inner : below.children())
        if (inner.type == kPropertyValue) value = &inner;
    }
    if (!value) continue;
    FieldReader r(value->body);
    r.U32();
    // Only a value marked 8 is read as a string; any other kind gives an empty text.
    if (r.U16() != 8) return "";
    return r.String();
  }
  return "";
}

// Keys are matched without regard to ASCII case. For a key not named here the value is not read at
// all.
void ReadProperty(const RecordNode& property, Connection& c) {
  FieldReader r(property.body);
  r.U32();
  const std::string_view key = r.StringView();
  const auto is = [key](std::string_view name) { return util::EqualsIgnoringAsciiCase(key, name); };
  if (is("Initial Catalog") || is("Database") || is("Database Name")) {
    // The first value that is not empty wins: an empty "Database" followed by "Initial Catalog"
    // with Sales gives Sales.
    if (c.database.empty()) c.database = PropertyValue(property);
  } else if (is("Server") || is("SERVERNODE") || is("Data Source") || is("DSN")) {
    if (c.server.empty()) c.server = PropertyValue(property);
  }
}

// Reads one table with its columns. The table joins out only at the very end, so an error in its
// fixed part or in a column passes to Walk and leaves the whole table out.
void ReadTable(const RecordNode& table, const Connection& c, engine::WhereUsed& out,
               ColumnIds& fields) {
  engine::WhereUsedTable t;
  t.driver = c.driver;
  t.databaseType = c.databaseType;
  t.server = c.server;
  t.database = c.database;
  FieldReader r(table.body);
  r.U32();
  t.name = r.String();
  r.StringView();  // description
  t.location = r.String();
  const std::uint32_t listed = r.U32();
  // A bound on the count before looping: with 40 bytes remaining at most 10 strings are accepted.
  // A larger count leaves the table out.
  if (listed > r.Remaining() / 4) return;
  // The strings are passed over only to reach the kind and the alias behind them.
  for (std::uint32_t i = 0; i < listed; ++i) r.StringView();
  t.kind = TableKind(r.U32());
  // Kept as a view because ColumnId stores views as well; they stay valid only as long as the
  // session's records do.
  const std::string_view alias = r.StringView();
  t.alias = alias;
  // The tail has a try of its own, so a failure here costs the command text and not the table.
  try {
    r.U32();
    r.U32();  // columns, parameters and indexes: the children
    r.U32();
    r.U32();
    t.command = r.String();
  } catch (const engine::Error&) {
    t.command.clear();  // an older layout: no command text told
  }
  for (const RecordNode& column : table.children()) {
    if (column.type != session_record::kColumn) continue;
    FieldReader f(column.body);
    const std::uint32_t id = f.U32();
    engine::WhereUsedColumn col;
    const std::string_view name = f.StringView();
    col.name = name;
    f.StringView();
    col.type = TypeName(f.U32());
    const std::uint32_t length = f.U32();
    // Lengths from 0x7FFFFFFF up are told as -1, the same mark PlainTable gives a column without a
    // known length; 255 stays 255.
    col.length = length >= 0x7FFFFFFFu ? -1 : static_cast<std::int64_t>(length);
    fields.push_back({id, alias, name});
    t.columns.push_back(std::move(col));
  }
  out.tables.push_back(std::move(t));
}

// Goes down the session records in pre-order. connection is the one in force for the tables met;
// links collects pointers into the record tree, to be resolved after the walk.
void Walk(const RecordNode& record, Connection& connection, engine::WhereUsed& out,
          ColumnIds& fields, std::vector<const RecordNode*>& links) {
  try {
    if (record.type == session_record::kConnection) {
      // A fresh Connection for each record: nothing is inherited from an outer one, and records
      // beside this one do not see it.
      Connection c;
      FieldReader r(record.body);
      r.U32();
      c.driver = r.String();
      c.databaseType = r.String();
      c.server = engine::ServerOnly(r.StringView());
      // The server from the description is only a fallback. It is set aside and c.server emptied,
      // because ReadProperty fills just an empty field; a server property therefore wins, and
      // without one the description comes back.
      std::string described = c.server;
      c.server.clear();
      for (const RecordNode& child : record.children())
        if (child.type == session_record::kProperty) ReadProperty(child, c);
      if (c.server.empty()) c.server = described;
      // The children are walked only now, when the properties have completed c, so that a table
      // standing before a property still gets its value.
      for (const RecordNode& child : record.children()) Walk(child, c, out, fields, links);
      return;
    }
    if (record.type == session_record::kTable) {
      ReadTable(record, connection, out, fields);
      // ReadTable has dealt with the columns, so nothing below a table is walked.
      return;
    }
    if (record.type == kTableLink) {
      // Not resolved yet, as the columns a link names may come later in the stream.
      links.push_back(&record);
      return;
    }
  } catch (const engine::Error&) {
    // The record is dropped with everything below it, so a connection that does not read takes its
    // tables along; the records beside it are still walked.
    return;  // not this layout: what it would give is left out
  }
  if (record.type == session_record::kProperty) return;
  for (const RecordNode& child : record.children()) Walk(child, connection, out, fields, links);
}

// --- Contents ---------------------------------------------------------------

constexpr std::uint16_t kSummary = 0x007F;        // wraps kRunningTotalBody's layout
constexpr std::uint16_t kParameter = 0x007A;      // kName child: name, value type
constexpr std::uint16_t kSQLExpression = 0x0081;  // kName child; the text
constexpr std::uint16_t kRecordSort = 0x0029;     // a reference, a narrowing direction
constexpr std::uint16_t kEmbeddedField = 0x00C4;  // in a text object: a reference first
// Neither this record nor kCrossTabRow is read for a field; each sets the axis under which the
// cross-tab groups after it are told.
constexpr std::uint16_t kCrossTabColumn = 0x00CE;
constexpr std::uint16_t kCrossTabRow = 0x00D2;
constexpr std::uint16_t kChartSummaries = 0x011F;  // u32, u16 count, references to summaries

std::string OperationName(std::uint16_t op) {
  switch (op) {
    case 0: return "Sum";
    case 1: return "Average";
    case 3: return "StdDev";
    case 4: return "Maximum";
    case 5: return "Minimum";
    case 6: return "Count";
    case 9: return "DistinctCount";
  }
  // An operation not listed still gets a word, so the summary keeps a readable form: 2 gives
  // "Summary".
  return "Summary";
}

struct SummaryRecord {
  engine::WhereUsedSummary summary;
  // Stays 1 when the record fails before its owner is read, so ReadContents then lists the summary
  // as the report's.
  std::uint16_t owner = 1;  // 0 cross-tab, 1 report, 2 chart
};

// The formula forms of one Contents' field references, by pool.
class Forms {
 public:
  std::span<const std::string> usedFields;  // record::kUsedField, in order
  std::vector<SummaryRecord> summaries;  // kSummary, in order

  std::string Of(const FieldRef& ref) const {
    if (ref.Empty()) return "";
    switch (ref.pool) {
      case pool::kDatabaseField:
        // An index past the used fields falls back to the name in the reference; a summary has no
        // such fallback and gives an empty text.
        return ref.index < usedFields.size() ? usedFields[ref.index] : "{" + ref.name + "}";
      case pool::kSummary: return ref.index < summaries.size() ? summaries[ref.index].summary.form : "";
      case pool::kFormula:
      case pool::kParameter:
      case pool::kRunningTotal:
      case pool::kSQLExpression: return ref.name.empty() ? "" : "{" + ref.name + "}";
    }
    return "";
  }
  // What a summary reference sums; the reference's own form otherwise.
  std::string Summed(const FieldRef& ref) const {
    // For a reference to Sum ({Orders.Amount}) this gives {Orders.Amount}, where Of gives the
    // whole form.
    if (ref.pool == pool::kSummary && ref.index < summaries.size()) return summaries[ref.index].summary.field;
    return Of(ref);
  }
};

// Looks at direct children only and gives null when none has the type.
const RecordNode* FirstChild(const RecordNode& r, std::uint16_t type) {
  for (const RecordNode& c : r.children())
    if (c.type == type) return &c;
  return nullptr;
}

// Fills forms.summaries while using it: a summary that refers to another finds only those read
// before it.
void ReadSummaries(const StreamRecords& contents, Forms& forms) {
  for (const RecordNode& r : contents.TopLevel()) {
    if (r.type != kSummary) continue;
    SummaryRecord s;
    try {
      const RecordNode* body = FirstChild(r, record::kRunningTotalBody);
      if (body) {
        FieldReader f(body->body);
        s.summary.operation = OperationName(f.Narrow());
        f.Narrow();
        f.U16();
        s.summary.field = forms.Of(f.Reference());
      }
      FieldReader own(r.body);
      s.owner = own.U16();
      const std::uint16_t group = own.U16();
      // For owners other than 0 and 2 the group number decides: owner 1 with group 2 is "group",
      // owner 1 with group 0 is "report".
      s.summary.owner = s.owner == 2 ? "chart" : s.owner == 0 ? "cross-tab" : group != 0 ? "group" : "report";
    } catch (const engine::Error&) {
    }
    // Operation Sum over {Orders.Amount} gives "Sum ({Orders.Amount})"; without an operation the
    // form stays empty.
    s.summary.form = s.summary.operation.empty() ? "" : s.summary.operation + " (" + s.summary.field + ")";
    // Added even when reading failed, since a reference's index counts the records; skipping one
    // would shift all that follow.
    forms.summaries.push_back(std::move(s));
  }
}

// The items of one top-level record and its subtree; kind: the object
// whose span it is in (a cross-tab's, a chart's), 0 outside any.
void ReadItem(const RecordNode& top, std::uint16_t kind, const Forms& forms, std::string& axis,
              std::map<std::uint16_t, std::size_t>& parameterIds, engine::WhereUsed& out) {
  // A record's subtree lies right behind it in memory, and its count includes the record itself: a
  // subtree of 3 visits top and the two records after it.
  for (const RecordNode* at = &top; at != &top + top.subtree; ++at) {
    const RecordNode& r = *at;
    // One try for each record, so a failure skips that record alone and the walk goes on to the
    // next.
    try {
      FieldReader f(r.body);
      // Sorts count only as top-level records outside any object. One that orders by a summary is
      // told by the field it sums.
      if (r.type == kRecordSort && at == &top && kind == 0) {
        const FieldRef ref = f.Reference();
        const std::string form = forms.Of(ref);
        out.sorts.push_back({ref.pool == pool::kSummary ? forms.Summed(ref) : form,
                             f.Narrow() == 1 ? "descending" : "ascending"});
      } else if (r.type == kSQLExpression && at == &top) {
        const RecordNode* name = FirstChild(r, record::kName);
        if (name) out.formulas.push_back({"SQL expression", FieldReader(name->body).String(), f.String()});
      } else if (r.type == kParameter && at == &top) {
        const RecordNode* name = FirstChild(r, record::kName);
        if (name) {
          FieldReader n(name->body);
          std::string text = n.String();
          // The leading question mark goes, as ReadLinks writes it back around the name: ?Region
          // is kept as Region and later shown as {?Region}.
          if (!text.empty() && text.front() == '?') text.erase(text.begin());
          const std::string type = TypeName(n.Narrow());
          // Maps the id to the place the parameter is about to take. try_emplace keeps the first
          // of a repeated id, though both parameters are listed.
          parameterIds.try_emplace(f.U16(), out.parameters.size());
          out.parameters.push_back({std::move(text), type, false});
        }
      } else if (r.type == kEmbeddedField) {
        // Tested before the object kinds, so an embedded field inside a cross-tab or chart is told
        // as a text object too.
        const std::string form = forms.Of(f.Reference());
        if (!form.empty()) out.shown.push_back({form, "text object"});
      } else if (kind == record::kCrossTabObject) {
        // axis belongs to the caller and lasts over several calls, since the groups may be other
        // top-level records than the one that sets it.
        if (r.type == kCrossTabColumn) axis = "column";
        if (r.type == kCrossTabRow) axis = "row";
        if (r.type == record::kGroup) {
          const std::string form = forms.Of(f.Reference());
          if (!form.empty()) out.crossTabs.push_back({form, axis});
        }
        if (r.type == record::kFieldObject) {
          const FieldRef ref = f.Reference();
          if (ref.pool == pool::kSummary) {
            const std::string summed = forms.Summed(ref);
            if (!summed.empty()) out.crossTabs.push_back({summed, "summarized"});
          }
        }
      } else if (kind == record::kChartObject || kind == record::kMapObject) {
        if (r.type == record::kGroup) {
          const std::string form = forms.Of(f.Reference());
          if (!form.empty()) out.charts.push_back({form, "on change of"});
        }
        if (r.type == kChartSummaries) {
          f.U32();
          const std::uint16_t count = f.U16();
          // Entries are added as they are read, so an error midway keeps those before it.
          for (std::uint16_t i = 0; i < count; ++i) {
            const std::string summed = forms.Summed(f.Reference());
            if (!summed.empty()) out.charts.push_back({summed, "summarized"});
          }
        }
      }
    } catch (const engine::Error&) {
      // not this layout: left out
    }
  }
}

// A running total's reset or evaluate condition: a narrowing kind (0 none,
// 1 on change of a field, 2 on change of a group, 3 a formula), then a
// reference for 1 and 3, a u16 group for 2.
std::string Condition(FieldReader& f, const Forms& forms) {
  // Leaves the reader just behind the condition, which matters because the caller reads two in a
  // row from one body.
  const std::uint16_t kind = f.Narrow();
  if (kind == 1 || kind == 3) return forms.Of(f.Reference());
  // The group number gives no text but has to be consumed, or the next condition would start two
  // bytes early.
  if (kind == 2) f.U16();
  return "";
}

bool IsGroupBracket(std::uint16_t t, bool close) {
  const std::uint16_t open = record::kGroupAreas;
  return t == (close ? CloserOf(open) : open);
}

// The report's groups (top-level kGroup records inside the group area
// bracket and outside any area or object: a condition reference, then a
// narrowing period and direction, 1 descending) and its running totals.
void ReadGroupsAndTotals(const StreamRecords& records, const Forms& forms, engine::WhereUsed& out) {
  bool inGroups = false, inArea = false;
  // Counts the cross-tabs, charts and maps now open. Their own kGroup records are not the report's
  // groups, so groups are taken only at 0; a closer with none open leaves the count alone.
  int objects = 0;
  for (const RecordNode& r : records.TopLevel()) {
    const std::uint16_t t = r.type;
    try {
      if (IsGroupBracket(t, false)) inGroups = true;
      else if (IsGroupBracket(t, true)) inGroups = false;
      else if (t == record::kArea) inArea = true;
      else if (t == record::kAreaEnd) inArea = false;
      else if (t == record::kCrossTabObject || t == record::kChartObject || t == record::kMapObject) ++objects;
      else if (objects > 0 && (t == CloserOf(record::kCrossTabObject) || t == CloserOf(record::kChartObject) ||
                               t == CloserOf(record::kMapObject)))
        --objects;
      else if (t == record::kGroup && inGroups && !inArea && objects == 0) {
        FieldReader f(r.body);
        const std::string form = forms.Of(f.Reference());
        f.Narrow();  // period
        const std::string direction = f.Narrow() == 1 ? "descending" : "ascending";
        // A group whose condition field has no form is left out.
        if (!form.empty()) out.groups.push_back({form, direction});
      } else if (t == record::kRunningTotal) {
        const RecordNode* body = FirstChild(r, record::kRunningTotalBody);
        if (!body) continue;
        engine::WhereUsedRunningTotal total;
        if (const RecordNode* name = FirstChild(*body, record::kName)) total.name = FieldReader(name->body).String();
        FieldReader b(body->body);
        // The same leading fields ReadSummaries reads, where the first is the operation; for a
        // running total they are passed over to reach the two references.
        b.Narrow();
        b.Narrow();
        b.U16();
        total.summarized = forms.Of(b.Reference());
        total.second = forms.Of(b.Reference());
        // The conditions sit in the record's own body, reset first. If they fail to read, the
        // total is still listed with its fields and whatever condition was read before.
        try {
          FieldReader own(r.body);
          total.reset = Condition(own, forms);
          total.evaluate = Condition(own, forms);
        } catch (const engine::Error&) {
        }
        out.runningTotals.push_back(std::move(total));
      }
    } catch (const engine::Error&) {
      // not this layout: left out
    }
  }
}

// The links that feed this report: the parameter each names by its id,
// and with flag 0 the field of this report's that it filters.
void ReadLinks(const std::vector<SubreportLinkRead>& links, const Forms& forms,
               const std::map<std::uint16_t, std::size_t>& parameterIds, engine::WhereUsed& out) {
  for (const SubreportLinkRead& link : links) {
    engine::WhereUsedSubreportLink l;
    l.mainField = link.mainField;
    // An id without a parameter leaves l.parameter empty, and the link is still listed with its
    // main field.
    if (const auto it = parameterIds.find(link.parameter); it != parameterIds.end()) {
      engine::WhereUsedParameter& p = out.parameters[it->second];
      p.linked = true;
      l.parameter = "{?" + p.name + "}";
    }
    // The filter is told by the parameter that feeds it, or by the main report's field when the
    // parameter is unknown. An index past the used fields gives no filter.
    if (link.filters && link.filteredPool == pool::kDatabaseField && link.filteredIndex < forms.usedFields.size())
      out.linkFilters.push_back({forms.usedFields[link.filteredIndex], l.parameter.empty() ? l.mainField : l.parameter});
    out.subreportLinks.push_back(std::move(l));
  }
}

// The order counts: summaries before all that refers to them, and links after the loop that fills
// out.parameters and parameterIds.
void ReadContents(const StreamRecords& records, const WhereUsedSource& source, engine::WhereUsed& out) {
  Forms forms;
  forms.usedFields = source.usedFields;
  ReadSummaries(records, forms);
  for (const SummaryRecord& s : forms.summaries) {
    // A chart's summaries go to the charts and the report's and its groups' to the summaries;
    // those of a cross-tab come from its field objects in ReadItem.
    if (s.owner == 2 && !s.summary.field.empty()) out.charts.push_back({s.summary.field, "summarized"});
    if (s.owner == 1) out.summaries.push_back(s.summary);
  }
  ReadGroupsAndTotals(records, forms, out);
  // The objects whose spans are open, innermost last. An opener is pushed before it is read, so it
  // already counts as part of its own object; a closer is matched with the innermost only and is
  // not read.
  std::vector<std::uint16_t> open;
  std::string axis;
  std::map<std::uint16_t, std::size_t> parameterIds;
  for (const RecordNode& r : records.TopLevel()) {
    const std::uint16_t t = r.type;
    if (t == record::kCrossTabObject || t == record::kChartObject || t == record::kMapObject) {
      open.push_back(t);
      axis.clear();
    } else if (!open.empty() && t == CloserOf(open.back())) {
      open.pop_back();
      continue;
    }
    ReadItem(r, open.empty() ? 0 : open.back(), forms, axis, parameterIds, out);
  }
  ReadLinks(source.links, forms, parameterIds, out);
}

// A table of versions 7 and 8: what Database (TLV) tells of it.
engine::WhereUsedTable PlainTable(const TlvTable& t, std::uint16_t codePage) {
  // Alias and columns are taken as they are, while the other three texts go through PlainText with
  // the code page. Column types are left empty and lengths at -1, meaning not told.
  engine::WhereUsedTable out;
  out.alias = t.alias;
  out.name = PlainText(t.name, codePage);
  out.location = PlainText(t.location, codePage);
  out.driver = PlainText(t.driver, codePage);
  for (const std::string& c : t.columns) out.columns.push_back({c, "", -1});
  return out;
}

}  // namespace

std::shared_ptr<const engine::WhereUsed> ReadWhereUsed(const WhereUsedSource& source, const model::Report& report) {
  auto used = std::make_shared<engine::WhereUsed>();
  used->readFrom = "report file";
  for (const TlvTable& t : source.tlvTables) used->tables.push_back(PlainTable(t, source.codePage));
  // session and contents may each be null; then their part is left empty and the rest is still
  // read.
  if (source.session) {
    // Tables outside any connection record get these empty texts.
    Connection none;
    ColumnIds fields;
    std::vector<const RecordNode*> links;
    for (const RecordNode& top : source.session->TopLevel()) Walk(top, none, *used, fields, links);
    // The first column of each id, as a map that kept the first would.
    if (!links.empty()) std::stable_sort(fields.begin(), fields.end());
    // Spells the column of an id as {Alias.Field}, or gives nothing for an unknown id. The binary
    // search relies on the sort above, which is skipped only when there are no links to ask for.
    const auto form = [&](std::uint32_t id) -> std::optional<std::string> {
      const auto it = std::lower_bound(fields.begin(), fields.end(), ColumnId{id, {}, {}});
      if (it == fields.end() || it->id != id) return std::nullopt;
      return "{" + std::string(it->alias) + "." + std::string(it->name) + "}";
    };
    for (const RecordNode* link : links) {
      try {
        FieldReader r(link->body);
        r.U32();
        // Declarators of one declaration are evaluated from left to right, so the four values are
        // read in stored order.
        const std::uint32_t from = r.U32(), to = r.U32(), op = r.U32(), join = r.U32();
        std::optional<std::string> f = form(from), t = form(to);
        // A link is told only when both ends are known columns.
        if (!f || !t) continue;
        // Operator 4 and join 1 come out as "=" and "inner".
        used->links.push_back({{std::move(*f)}, {std::move(*t)}, Operator(op), Join(join)});
      } catch (const engine::Error&) {
      }
    }
  }
  if (source.contents) {
    try {
      ReadContents(*source.contents, source, *used);
    } catch (const engine::Error&) {
      // Read for the audit already; what is left unread here is left out.
    }
  }
  // Runs last and regardless of what failed above, so the uses known from the model are added in
  // any case.
  model::AddModelUses(report, *used);
  return used;
}

}  // namespace oskaran::rpt
