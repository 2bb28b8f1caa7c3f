/*
 * Collects a report's database columns by walking the record tree down from each top-level record.
 * Walk carries one shared map through the recursion, and AddTable fills it at each table it meets.
 * The map's views point into the record bodies, so the parsed stream must outlive the result.
 */
#include "engine/rpt/qe_session.h"

#include <string>

#include "engine/object.h"
#include "engine/rpt/field_reader.h"

namespace oskaran::rpt {

namespace {

using Columns = std::map<std::uint32_t, DatabaseColumn>;

void AddTable(const RecordNode& table, Columns& out) {
  FieldReader r(table.body);
  // Fields have no offsets of their own: the alias is reached only by reading past everything
  // before it, in this order.
  r.U32();             // table id
  r.StringView();      // name
  r.StringView();      // description
  r.StringView();      // qualified name
  const std::uint32_t listed = r.U32();
  // Bounds the loop by the bytes left: with 10 remaining, a count of 2 passes and 3 throws.
  // Dividing avoids a product that could wrap.
  if (listed > r.Remaining() / 4)
    throw engine::Error(engine::ErrorKind::kMalformed, "a database table's list of names does not fit");
  for (std::uint32_t i = 0; i < listed; ++i) r.StringView();
  r.U32();  // table type
  const std::string_view alias = r.StringView();
  if (alias.empty()) throw engine::Error(engine::ErrorKind::kMalformed, "a database table has no alias");
  for (const RecordNode& column : table.children()) {
    if (column.type != session_record::kColumn) continue;
    FieldReader c(column.body);
    const std::uint32_t id = c.U32();
    const std::string_view name = c.StringView();
    if (name.empty()) throw engine::Error(engine::ErrorKind::kMalformed, "a database column has no name");
    // The map spans all tables, so an id repeated in another table is refused too.
    if (!out.emplace(id, DatabaseColumn{alias, name}).second)
      throw engine::Error(engine::ErrorKind::kMalformed,
                          "the database field id " + std::to_string(id) + " stands twice");
  }
}

void Walk(const RecordNode& record, Columns& out) {
  if (record.type == session_record::kTable) {
    AddTable(record, out);
    // The descent stops here, so a table nested inside another is not collected.
    return;
  }
  for (const RecordNode& child : record.children()) Walk(child, out);
}

}  // namespace

std::map<std::uint32_t, DatabaseColumn> ReadDatabaseColumns(const StreamRecords& qeSession) {
  Columns out;
  for (const RecordNode& top : qeSession.TopLevel()) Walk(top, out);
  return out;
}

}  // namespace oskaran::rpt
