#include "engine/rpt/where_used_reader.h"

#include <map>
#include <string>
#include <string_view>

#include "engine/error.h"
#include "engine/rpt/field_reader.h"
#include "engine/rpt/records.h"

namespace oskaran::rpt {

namespace {

constexpr std::uint16_t kPropertyValue = 0x000C;
constexpr std::uint16_t kTableLink = 0x000A;

// The value types as the dumps name them.
std::string TypeName(std::uint32_t type) {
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
  return std::to_string(type);
}

std::string TableKind(std::uint32_t kind) {
  switch (kind) {
    case 1: return "table";
    case 2: return "view";
    case 7: return "SQL command";
  }
  return "";
}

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

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Connection {
  std::string driver, databaseType, server, database;
};

// A property's string value, or empty; only asked for the keys allowed.
std::string PropertyValue(const RecordNode& property) {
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
    if (r.U16() != 8) return "";
    return r.String();
  }
  return "";
}

void ReadProperty(const RecordNode& property, Connection& c) {
  FieldReader r(property.body);
  r.U32();
  const std::string key = Lower(r.StringView());
  if (key == "initial catalog" || key == "database" || key == "database name") {
    if (c.database.empty()) c.database = PropertyValue(property);
  } else if (key == "server" || key == "servernode" || key == "data source" || key == "dsn") {
    if (c.server.empty()) c.server = PropertyValue(property);
  }
}

void ReadTable(const RecordNode& table, const Connection& c, engine::WhereUsed& out,
               std::map<std::uint32_t, std::string>& fields) {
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
  if (listed > r.Remaining() / 4) return;
  for (std::uint32_t i = 0; i < listed; ++i) r.StringView();
  t.kind = TableKind(r.U32());
  t.alias = r.String();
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
    col.name = f.String();
    f.StringView();
    col.type = TypeName(f.U32());
    const std::uint32_t length = f.U32();
    col.length = length >= 0x7FFFFFFFu ? -1 : static_cast<std::int64_t>(length);
    fields.emplace(id, "{" + t.alias + "." + col.name + "}");
    t.columns.push_back(std::move(col));
  }
  out.tables.push_back(std::move(t));
}

void Walk(const RecordNode& record, Connection& connection, engine::WhereUsed& out,
          std::map<std::uint32_t, std::string>& fields, std::vector<const RecordNode*>& links) {
  try {
    if (record.type == session_record::kConnection) {
      Connection c;
      FieldReader r(record.body);
      r.U32();
      c.driver = r.String();
      c.databaseType = r.String();
      c.server = engine::ServerOnly(r.StringView());
      std::string described = c.server;
      c.server.clear();
      for (const RecordNode& child : record.children())
        if (child.type == session_record::kProperty) ReadProperty(child, c);
      if (c.server.empty()) c.server = described;
      for (const RecordNode& child : record.children()) Walk(child, c, out, fields, links);
      return;
    }
    if (record.type == session_record::kTable) {
      ReadTable(record, connection, out, fields);
      return;
    }
    if (record.type == kTableLink) {
      links.push_back(&record);
      return;
    }
  } catch (const engine::Error&) {
    return;  // not this layout: what it would give is left out
  }
  if (record.type == session_record::kProperty) return;
  for (const RecordNode& child : record.children()) Walk(child, connection, out, fields, links);
}

}  // namespace

std::shared_ptr<const engine::WhereUsed> ReadWhereUsed(std::span<const std::uint8_t> qeSession,
                                                       const model::Report& report) {
  auto used = std::make_shared<engine::WhereUsed>();
  used->readFrom = "report file";
  if (!qeSession.empty()) {
    try {
      const StreamRecords session = StreamRecords::Parse(qeSession, StreamKind::QESession);
      Connection none;
      std::map<std::uint32_t, std::string> fields;
      std::vector<const RecordNode*> links;
      for (const RecordNode& top : session.TopLevel()) Walk(top, none, *used, fields, links);
      for (const RecordNode* link : links) {
        try {
          FieldReader r(link->body);
          r.U32();
          const std::uint32_t from = r.U32(), to = r.U32(), op = r.U32(), join = r.U32();
          const auto f = fields.find(from), t = fields.find(to);
          if (f == fields.end() || t == fields.end()) continue;
          used->links.push_back({{f->second}, {t->second}, Operator(op), Join(join)});
        } catch (const engine::Error&) {
        }
      }
    } catch (const engine::Error&) {
      // Read for the audit already; what is left unread here is left out.
    }
  }
  model::AddModelUses(report, *used);
  return used;
}

}  // namespace oskaran::rpt
