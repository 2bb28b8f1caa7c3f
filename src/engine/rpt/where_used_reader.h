// Where a report file's report uses its database (engine/where_used.h),
// read only when a run asks for it, from the records that the model's
// reading parsed already (no stream is parsed twice), the pool of used
// fields it resolved and the report model built from them.
//
// QESession, kept whole when where-used is asked (qe_session.h reads only
// the tables for the audit): kConnection (u32 id, driver, database type, server description;
// its properties and tables are children), its kProperty children (u32
// id, key, display key, description; the value in a grandchild
// kPropertyValue: u32, u16 type, a string when the type is 8), each
// kTable (u32 id, name, description, qualified name, a counted list of
// names, u32 kind, alias, u32, then the counts of its columns, command
// parameters and indexes, whose records are its children, then the SQL
// command's text), each kColumn (u32 field id, name, description, u32
// value type, u32 length), and each kTableLink (six u32: link id, from and
// to field ids, operator, join kind, flag).
//
// Never a credential: of the properties only the server and the database
// are read (by an allow list of keys); the server description, which can
// be a whole connection string, is read for its server part alone.
// Versions 7 and 8 have no QESession: their tables are those of Database
// (TLV) (database_tlv.h: alias, name, qualified name, driver, column
// names; no kind, type, length or link is decoded).
// Contents: the record sorts (0x0029: a reference, a
// narrowing direction; one on a summary sorts a group by it, top N), the
// summaries (0x007F: the running total's layout in its 0x007E child, then
// u16 owner, 0 cross-tab, 1 report, 2 chart, and u16 group, 0 a grand
// total), the SQL expressions (0x0081: the name in its 0x0071 child, then
// the text), the parameters (0x007A: name and value type in its 0x0071
// child), the fields embedded in text objects (0x00C4: a reference
// first), and within a cross-tab's span (0x00B9 to its closer) the row
// (0x00D2) and column (0x00CE) levels' group records and the cells'
// summaries, within a chart's (0x00B4) or map's (0x00B6) its groups (on
// change of) and its summaries (0x011F: u32, u16 count, references);
// the report's groups (kGroup in the group areas' bracket, outside areas
// and objects: a reference, narrowing period and direction) and running
// totals (kRunningTotal: its body's summarized and second references,
// then the reset and evaluate conditions).
// A parameter's own fields begin with its u16 id, which the main report's
// subreport links (0x0106) name: a link feeds that parameter, {?Name},
// and with flag 0 filters a field of the subreport's pools, a column of
// pool 0 (the "parameter" use of that column).
// References resolve by pool: 0 by index among the 0x0073 records to the
// column the model resolved, 2 by index among the 0x007F records, 1, 5, 9 and 10
// by their names.
// A record that does not fit this layout leaves what it would give out
// (an impact index lists what it can read): the audit has read the file
// already.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/model/report_model.h"
#include "engine/rpt/database_tlv.h"
#include "engine/rpt/records.h"
#include "engine/where_used.h"

namespace oskaran::rpt {

// A subreport link as the main report's 0x0106 holds it, its main field
// in formula form.
struct SubreportLinkRead {
  std::string mainField;
  std::uint16_t parameter = 0;  // the id of the subreport's parameter it feeds
  bool filters = false;         // flag 0: it filters a field of the subreport's
  std::uint16_t filteredPool = 0;
  std::uint16_t filteredIndex = 0;
};

// What the model's reading of one report already holds.
struct WhereUsedSource {
  const StreamRecords* contents = nullptr;
  const StreamRecords* session = nullptr;  // whole; null for versions 7 and 8
  std::span<const TlvTable> tlvTables;     // versions 7 and 8
  std::uint16_t codePage = 0;              // of their texts
  std::vector<std::string> usedFields;     // pool 0 in formula form, {Alias.Field}
  std::vector<SubreportLinkRead> links;    // those feeding this report (a subreport)
};

std::shared_ptr<const engine::WhereUsed> ReadWhereUsed(const WhereUsedSource& source, const model::Report& report);

}  // namespace oskaran::rpt
