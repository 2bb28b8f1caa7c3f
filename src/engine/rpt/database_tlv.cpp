/*
 * Walks the stream once and builds the list of tables as their entries come by. A driver entry
 * opens a table, the entries after it fill the last one in the list, and the next driver, the
 * links or the end of the stream closes it, which is when its alias and column count are checked.
 * TableBuilder carries that state from entry to entry. The undecoded texts kept in a table point
 * into the stream, so its bytes must outlive the result.
 */
#include "engine/rpt/database_tlv.h"

#include <string_view>

#include "engine/error.h"
#include "engine/rpt/code_page.h"
#include "util/bytes.h"

namespace oskaran::rpt {
namespace {

[[noreturn]] void Fail(engine::ErrorKind kind, const std::string& what) {
  throw engine::Error(kind, "Database (TLV): " + what);
}

// The bytes of an entry's text, up to its first NUL.
std::string_view Raw(std::span<const std::uint8_t> value) {
  const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  // Without a NUL, find gives npos and substr keeps the whole value.
  return text.substr(0, text.find('\0'));
}

// The text of an entry, in UTF-8.
std::string Text(std::span<const std::uint8_t> value, std::uint16_t codePage) {
  return EightBitToUtf8(Raw(value), codePage);
}

struct TableBuilder {
  std::vector<TlvTable>& tables;
  bool open = false;
  bool hasAlias = false;
  std::size_t statedColumns = 0;

  void Close() {
    // Once the links entry has closed the last table, the call at the end of the stream finds
    // nothing open and returns here.
    if (!open) return;
    open = false;
    if (!hasAlias) Fail(engine::ErrorKind::kMalformed, "a table has no alias");
    if (tables.back().columns.size() != statedColumns)
      Fail(engine::ErrorKind::kCountMismatch, "the table " + tables.back().alias + " states " +
                                                  std::to_string(statedColumns) + " columns and lists " +
                                                  std::to_string(tables.back().columns.size()));
  }
};

}  // namespace

std::vector<TlvTable> ReadDatabaseTlv(std::span<const std::uint8_t> stream, std::uint16_t codePage) {
  std::vector<TlvTable> tables;
  TableBuilder table{tables};
  bool tablesEnded = false;
  util::LittleEndianCursor c(stream);
  while (!c.AtEnd()) {
    std::uint16_t tag = 0, length = 0;
    std::span<const std::uint8_t> value;
    if (!c.Read(tag) || !c.Read(length) || !c.Take(length, value))
      Fail(engine::ErrorKind::kTruncated, "an entry overruns the stream");
    // Entries past the links are still stepped over one by one, so one that overruns the stream is
    // an error there too.
    if (tablesEnded) continue;
    switch (tag) {
      case tlv_tag::kDriver:
        table.Close();
        if (tables.size() == kMaxTlvTables)
          Fail(engine::ErrorKind::kBoundExceeded, "more than " + std::to_string(kMaxTlvTables) + " tables");
        tables.emplace_back().driver = Raw(value);
        table.open = true;
        table.hasAlias = false;
        table.statedColumns = 0;
        break;
      case tlv_tag::kLinks:
        table.Close();
        tablesEnded = true;
        break;
      case tlv_tag::kAlias:
        // Before the first driver entry the vector is empty, and back() on it would be undefined.
        if (!table.open) break;
        tables.back().alias = Text(value, codePage);
        if (tables.back().alias.empty()) Fail(engine::ErrorKind::kMalformed, "a table has an empty alias");
        table.hasAlias = true;
        break;
      case tlv_tag::kName:
        if (table.open) tables.back().name = Raw(value);
        break;
      case tlv_tag::kQualifiedName:
        if (table.open) tables.back().location = Raw(value);
        break;
      case tlv_tag::kColumnCount: {
        std::uint16_t count = 0;
        if (!table.open) break;
        if (!util::LittleEndianCursor(value).ReadAt(0, count))
          Fail(engine::ErrorKind::kMalformed, "a column count does not fit its entry");
        table.statedColumns = count;
        break;
      }
      case tlv_tag::kColumnName:
        if (!table.open) break;
        tables.back().columns.push_back(Text(value, codePage));
        // statedColumns is 0 until a count entry is read, so the count has to come before the
        // names. With a count of 2, a third name throws here, while a single name is caught in
        // Close.
        if (tables.back().columns.size() > table.statedColumns)
          Fail(engine::ErrorKind::kCountMismatch, "a table lists more columns than it states");
        break;
      default: break;
    }
  }
  table.Close();
  return tables;
}

std::string PlainText(std::string_view text, std::uint16_t codePage) {
  try {
    return EightBitToUtf8(text, codePage);
  } catch (const engine::Error&) {
    return "";
  }
}

}  // namespace oskaran::rpt
