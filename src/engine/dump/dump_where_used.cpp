/*
 * Walks the parsed Report element of a dump and fills one engine::WhereUsed for the main report,
 * then one for each subreport it can pair with the model. For a report, ReadWhereUsed hands the
 * Database element to ReadTables and DataDefinition to ReadDataDefinition, which append to the
 * same object. Subreport links come after both, because marking the linked parameters needs the
 * parameter list and the link list complete. The finished object is then attached to the model, so
 * the model has to be built before any of this runs.
 */
#include "engine/dump/dump_where_used.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace oskaran::dump {

namespace {

using Node = pugi::xml_node;

// A missing attribute, or one asked of an empty node, reads as an empty string and not as null, so
// callers need no check of their own.
std::string Attr(Node e, const char* name) { return e.attribute(name).value(); }

// "crFieldValueTypeStringField" as "String", the name the native reader
// gives the same type.
std::string TypeName(std::string_view type) {
  constexpr std::string_view prefix = "crFieldValueType", suffix = "Field";
  if (type.substr(0, prefix.size()) == prefix) type.remove_prefix(prefix.size());
  // The suffix goes only when something remains before it: StringField becomes String, but a bare
  // Field stays Field. Text without prefix or suffix comes back unchanged.
  if (type.size() > suffix.size() && type.substr(type.size() - suffix.size()) == suffix)
    type.remove_suffix(suffix.size());
  return std::string(type);
}

// The first match wins, so the order decides for a name that holds several of the words:
// CommandTable is an SQL command, not a table. The search is case-sensitive, and no match gives an
// empty kind.
std::string TableKind(std::string_view className) {
  if (className.find("Command") != std::string_view::npos) return "SQL command";
  if (className.find("Procedure") != std::string_view::npos) return "stored procedure";
  if (className.find("View") != std::string_view::npos) return "view";
  if (className.find("Table") != std::string_view::npos) return "table";
  return "";
}

// The element's text, its CDATA too.
std::string ElementText(Node e) {
  std::string text;
  // Joins the direct text and CDATA children in document order, since a long text can be split
  // over several of them; text inside nested elements is left out.
  for (Node c = e.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return text;
}

// The first {...} of a summary's form: {T.F} of Sum ({T.F}, {T.G}).
std::string FirstBraced(std::string_view form) {
  const std::size_t open = form.find('{');
  // When there is no opening brace, npos is passed on as close, so one test covers both failures.
  // In Sum ({T.F}, {T.G}) open is 5 and close 9, which gives the five characters {T.F}.
  const std::size_t close = open == std::string_view::npos ? open : form.find('}', open);
  if (close == std::string_view::npos) return "";
  return std::string(form.substr(open, close - open + 1));
}

void ReadTables(Node database, engine::WhereUsed& out) {
  for (Node table : database.child("Tables").children("Table")) {
    engine::WhereUsedTable& t = out.tables.emplace_back();
    t.alias = Attr(table, "Alias");
    t.name = Attr(table, "Name");
    t.location = Attr(table, "QualifiedName");
    t.kind = TableKind(table.attribute("ClassName").value());
    if (Node command = table.child("Command")) t.command = ElementText(command);
    if (Node c = table.child("ConnectionInfo")) {
      t.driver = Attr(c, "Database_DLL");
      t.databaseType = Attr(c, "QE_DatabaseType");
      t.server = engine::ServerOnly(c.attribute("QE_ServerDescription").value());
      t.database = Attr(c, "QE_DatabaseName");
    }
    for (Node field : table.child("Fields").children("Field")) {
      engine::WhereUsedColumn& column = t.columns.emplace_back();
      column.name = Attr(field, "Name");
      column.type = TypeName(field.attribute("Type").value());
      // The null default tells an absent Length from a present one: without the attribute,
      // column.length keeps its initial value.
      if (const char* length = field.attribute("Length").as_string(nullptr)) column.length = std::atoll(length);
    }
  }
  for (Node link : database.child("TableLinks").children("TableLink")) {
    engine::WhereUsedLink& l = out.links.emplace_back();
    // Join types other than the four named below are kept as the dump spells them.
    const std::string_view join = link.attribute("JoinType").value();
    l.op = "=";
    if (join == "Equal") l.join = "inner";
    else if (join == "LeftOuter") l.join = "left outer";
    else if (join == "RightOuter") l.join = "right outer";
    else if (join == "FullOuter") l.join = "full outer";
    else l.join = std::string(join);
    for (Node f : link.child("SourceFields").children("Field")) l.from.push_back(Attr(f, "FormulaName"));
    for (Node f : link.child("DestinationFields").children("Field")) l.to.push_back(Attr(f, "FormulaName"));
  }
}

std::string Direction(std::string_view direction) {
  if (direction.find("Descending") != std::string_view::npos) return "descending";
  if (direction.find("Ascending") != std::string_view::npos) return "ascending";
  return std::string(direction);
}

void ReadDataDefinition(Node data, engine::WhereUsed& out) {
  for (Node sort : data.child("SortFields").children("SortField")) {
    // A group's sort repeats the group.
    if (std::strstr(sort.attribute("SortType").value(), "Group")) continue;
    out.sorts.push_back({Attr(sort, "Field"), Direction(sort.attribute("SortDirection").value())});
  }
  for (Node group : data.child("Groups").children("Group"))
    out.groups.push_back({Attr(group, "ConditionField"), Direction(group.attribute("SortDirection").value())});
  for (Node summary : data.child("SummaryFields").children("SummaryFieldDefinition")) {
    engine::WhereUsedSummary& s = out.summaries.emplace_back();
    s.form = Attr(summary, "FormulaName");
    s.operation = Attr(summary, "Operation");
    s.field = FirstBraced(s.form);
    // The presence of the Group attribute decides, not its value: an empty one still makes the
    // summary a group's.
    s.owner = summary.attribute("Group") ? "group" : "report";
  }
  for (Node p : data.child("ParameterFieldDefinitions").children("ParameterFieldDefinition")) {
    // The main report's stub of a parameter that it passes to a subreport.
    if (p.attribute("IsLinkedToSubreport").as_bool() && p.attribute("ReportName") &&
        *p.attribute("ReportName").value())
      continue;
    // Linked parameters are marked later, in ReadWhereUsed, once the links are known.
    out.parameters.push_back({Attr(p, "Name"), TypeName(p.attribute("ValueType").value()), false});
  }
  for (Node e : data.child("SQLExpressionFields").children("SQLExpressionFieldDefinition"))
    out.formulas.push_back({"SQL expression", Attr(e, "Name"), Attr(e, "Text")});
}

void ReadWhereUsed(Node report, model::Report& model) {
  auto used = std::make_shared<engine::WhereUsed>();
  used->readFrom = "dump";
  used->notHeld = {"cross-tab", "chart"};
  for (Node c : report.children()) {
    if (std::strcmp(c.name(), "Database") == 0) ReadTables(c, *used);
    if (std::strcmp(c.name(), "DataDefinition") == 0) ReadDataDefinition(c, *used);
  }
  for (Node link : report.child("SubReportLinks").children("SubReportLink"))
    used->subreportLinks.push_back({Attr(link, "MainReportFieldName"), Attr(link, "LinkedParameterName")});
  // A link may spell its parameter in three ways: for a parameter named P, the forms {P}, P and
  // {?P} all match. The empty test keeps a link without a parameter from matching a parameter
  // without a name.
  for (const engine::WhereUsedSubreportLink& link : used->subreportLinks)
    for (engine::WhereUsedParameter& p : used->parameters)
      if (!link.parameter.empty() && ("{" + p.name + "}" == link.parameter || p.name == link.parameter ||
                                      "{?" + p.name + "}" == link.parameter))
        p.linked = true;
  // Has to come before the move below, which leaves used null.
  model::AddModelUses(model, *used);
  model.whereUsed = std::move(used);
}

}  // namespace

void AddDumpWhereUsed(Node reportElement, model::Report& report) {
  ReadWhereUsed(reportElement, report);
  // Pairs by position, counting across all SubReports elements: two of them holding two and one
  // Report elements fill subreports 0, 1 and 2. Elements beyond the model's list are ignored, and
  // model subreports without an element are left as they were.
  std::size_t sub = 0;
  for (Node subreports : reportElement.children("SubReports"))
    for (Node e : subreports.children("Report")) {
      if (sub >= report.subreports.size()) return;
      ReadWhereUsed(e, report.subreports[sub++]);
    }
}

}  // namespace oskaran::dump
