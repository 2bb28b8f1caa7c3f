// The tables of a report definition of versions 7 and 8, from its
// Database (TLV) stream: a flat run of entries, each a u16 tag and a u16
// length (both little-endian) and that many bytes, which must end exactly
// at the stream's end. Texts are NUL-terminated, in the document's code
// page (code_page.h). A table begins with tag::kDriver (the driver's
// file name); of its entries the reader takes the alias (kAlias: what used
// fields and formulas name it by), the column count (kColumnCount, u16)
// and the columns' names (kColumnName), whose number must be the count,
// and for the where-used list the driver, the qualified name
// (kQualifiedName) and the table's own name (kName, missing in some). The entries after the
// tables (their links, tags from kLinks on) are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oskaran::rpt {

namespace tlv_tag {
inline constexpr std::uint16_t kQualifiedName = 0x2004;
inline constexpr std::uint16_t kDriver = 0x2006;  // opens a table
inline constexpr std::uint16_t kColumnCount = 0x2007;
inline constexpr std::uint16_t kColumnName = 0x2008;
inline constexpr std::uint16_t kLinks = 0x200D;  // the table links follow the tables
inline constexpr std::uint16_t kAlias = 0x2011;
inline constexpr std::uint16_t kName = 0x2022;
}  // namespace tlv_tag

inline constexpr std::size_t kMaxTlvTables = 4096;

struct TlvTable {
  std::string alias;  // UTF-8
  std::vector<std::string> columns;
  // Views into the stream, up to their NUL, in the code page: decoded only
  // for the where-used list (PlainText), which the audit does not need.
  std::string_view name;
  std::string_view location;  // the qualified name
  std::string_view driver;
};

// Throws engine::Error: kTruncated for an entry that overruns the stream,
// kCountMismatch for a table whose columns are not the count it states,
// kMalformed for a table without an alias, kBoundExceeded past
// kMaxTlvTables, kUnsupportedFormat for a text the code page cannot give.
std::vector<TlvTable> ReadDatabaseTlv(std::span<const std::uint8_t> stream, std::uint16_t codePage);

// One of a table's undecoded texts in UTF-8, or empty when the code page
// cannot give it.
std::string PlainText(std::string_view text, std::uint16_t codePage);

}  // namespace oskaran::rpt
