// The database fields of one report, from its QESession stream: each table
// (session_record::kTable: u32 id, name, description, qualified name, a
// counted list of strings, u32 table type, alias, ...) and each of its
// columns (session_record::kColumn inside it: u32 field id, name, ...). A report's Contents names a
// column by its field id; the field's formula form is {Alias.Field}.
// Tables are found at any depth of the stream's records. Texts stay UTF-8
// here.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rpt/records.h"

namespace oskaran::rpt {

// Views into the bodies of the QESession records, valid while they are.
struct DatabaseColumn {
  std::string_view alias;  // the table's alias
  std::string_view name;   // the column's name
};

// Columns by field id. Throws engine::Error when a table or column record
// does not fit its layout, or a field id stands twice.
std::map<std::uint32_t, DatabaseColumn> ReadDatabaseColumns(const StreamRecords& qeSession);

}  // namespace oskaran::rpt
