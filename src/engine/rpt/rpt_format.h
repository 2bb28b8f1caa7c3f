// The constants of the report file format (.rpt), each named once: the
// compound file's entries, the stream headers and keys, the record header's
// flag bytes and schema words, the record types, the field pools and the
// kinds of formula. The reader, the tests' report writer and the tools all
// take them from here. Layouts (the order of a record's own fields) are
// told beside the record type, and read in rpt_reader.cpp.
//
// Record types are named for the place they take in a report; a bracket's
// opener T is closed by an empty record of type T + 1 (CloserOf), and a
// condition wrapper W holds its value record W - 1 first (ValueRecordOf).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oskaran::rpt {

// --- The compound file -----------------------------------------------------

namespace compound {
// The first 8 bytes of every compound file.
inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Where the header holds the sector size, as a power of two (u16, little-endian).
inline constexpr std::size_t kSectorShiftAt = 0x1E;
inline constexpr unsigned kSectorShift512 = 9;    // version 3, every sample
inline constexpr unsigned kSectorShift4096 = 12;  // version 4
// The header: 512 bytes, padded to a whole sector. Sector N begins at
// (N + 1) sectors into the file. Integers are little-endian.
inline constexpr std::size_t kHeaderBytes = 512;
inline constexpr std::size_t kFatSectorsAt = 0x2C;      // u32: how many FAT sectors
inline constexpr std::size_t kDirectoryStartAt = 0x30;  // u32: the directory's first sector
inline constexpr std::size_t kMiniCutoffAt = 0x38;      // u32: smaller streams live in the mini stream
inline constexpr std::size_t kMiniFatStartAt = 0x3C;    // u32
inline constexpr std::size_t kDifatStartAt = 0x44;      // u32: the first sector listing further FAT sectors
inline constexpr std::size_t kDifatSectorsAt = 0x48;    // u32: how many such sectors
inline constexpr std::size_t kHeaderDifatAt = 0x4C;     // u32 each: the first FAT sectors
inline constexpr std::size_t kHeaderDifatSlots = 109;
// Sector numbers above kMaxSector mark a sector's use in the FAT, or end a
// chain.
inline constexpr std::uint32_t kMaxSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// A directory entry: 128 bytes, the name (UTF-16, with its NUL) first.
// Each storage's entries form a binary tree through their left and right
// links; a storage's child link leads to the root of its entries' tree.
inline constexpr std::size_t kEntryBytes = 128;
inline constexpr std::size_t kEntryNameBytes = 64;
inline constexpr std::size_t kEntryNameLengthAt = 0x40;  // u16: bytes of the name, its NUL counted
inline constexpr std::size_t kEntryTypeAt = 0x42;        // u8
inline constexpr std::size_t kEntryLeftAt = 0x44;        // u32 each: entry numbers
inline constexpr std::size_t kEntryRightAt = 0x48;
inline constexpr std::size_t kEntryChildAt = 0x4C;
inline constexpr std::size_t kEntryStartAt = 0x74;  // u32: first sector
inline constexpr std::size_t kEntrySizeAt = 0x78;   // u32 (the high half of a u64, not read)
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
inline constexpr std::uint8_t kStorageEntry = 1;
inline constexpr std::uint8_t kStreamEntry = 2;
inline constexpr std::uint8_t kRootEntry = 5;
// A report definition's two streams, in the root storage and in each
// subreport's storage.
inline constexpr const char* kContents = "Contents";
inline constexpr const char* kQESession = "QESession";
// Versions 7 and 8 name their tables here instead of in QESession.
inline constexpr const char* kDatabaseTlv = "Database (TLV)";
// The root's property set, whose code page tells the 8-bit texts of
// versions 7 and 8.
inline constexpr const char* kSummaryInformation = "\x05SummaryInformation";
// "Subdocument N": the storage of one subreport.
inline constexpr std::string_view kSubdocumentPrefix = "Subdocument ";
}  // namespace compound

// --- Stream headers --------------------------------------------------------

// Contents opens with one plain record: flag FC, type 0x00 extended to
// 0xFFFF, schema 0x0700, length 24. Its value, each byte XORed with 0xFF,
// holds big-endian u16s (is-encrypted, version, fixed-key), the IV and two
// bytes not read. The ciphertext follows.
namespace contents_header {
inline constexpr std::uint8_t kRecord[10] = {0xFC, 0x00, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x18};
inline constexpr std::uint8_t kValueMask = 0xFF;
inline constexpr std::size_t kValueBytes = 24;
inline constexpr std::size_t kEncryptedAt = 0;  // offsets in the value
inline constexpr std::size_t kVersionAt = 2;
inline constexpr std::size_t kFixedKeyAt = 4;
inline constexpr std::size_t kIvAt = 6;
inline constexpr std::size_t kBytes = sizeof kRecord + kValueBytes;  // where the ciphertext starts
inline constexpr std::uint16_t kEncrypted = 1;
inline constexpr std::uint16_t kVersion = 0x0100;
inline constexpr std::uint16_t kFixedKey = 1;
// Files saved in 2001: the same record with a value of 22 bytes (no two
// bytes after the IV).
inline constexpr std::size_t kShortValueBytes = 22;
// A Java library's variant: flag D4 (no schema, mask bit clear), the
// extended type, and the 24-byte value in the clear. Its records are not
// masked either (records.h).
inline constexpr std::uint8_t kUnmaskedRecord[8] = {0xD4, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x18};
}  // namespace contents_header

// Versions 7 and 8: Contents is the record stream itself, with no header,
// cipher or compression. It opens with the report root in the clear: flag
// F8, type 0x64, schema 0x0700, a 4-byte length; the first u16 of its
// value, unmasked, is the version.
namespace plain_contents {
inline constexpr std::uint8_t kRootHeader[4] = {0xF8, 0x64, 0x07, 0x00};
inline constexpr std::size_t kVersionAt = 8;  // after the header and its length
inline constexpr std::uint16_t kVersion7 = 7;
inline constexpr std::uint16_t kVersion8 = 8;
}  // namespace plain_contents

// An older layout that serialises a class instead of writing records: its
// Contents begins with these bytes, and names the class.
namespace serialised_contents {
inline constexpr std::uint8_t kStart[4] = {0x01, 0x05, 0x05, 0x00};
}  // namespace serialised_contents

// QESession opens with a plain header of 0x26 bytes, integers big-endian:
// "QENG", the version, the header's length, a u32 3, the inflated length,
// four bytes taken for its encryption marks and the IV.
namespace session_header {
inline constexpr std::uint8_t kMagic[4] = {'Q', 'E', 'N', 'G'};
inline constexpr std::size_t kVersionAt = 4;         // u16
inline constexpr std::size_t kHeaderBytesAt = 6;     // u32
inline constexpr std::size_t kThreeAt = 10;          // u32
inline constexpr std::size_t kInflatedBytesAt = 14;  // u32
inline constexpr std::size_t kMarksAt = 18;
inline constexpr std::size_t kIvAt = 0x16;
inline constexpr std::size_t kBytes = 0x26;  // where the ciphertext starts
inline constexpr std::uint16_t kVersion = 0x0100;
inline constexpr std::uint32_t kThree = 3;  // its meaning is not known; 3 in every sample
inline constexpr std::uint8_t kMarks[4] = {0x01, 0x00, 0x01, 0x00};
// Files saved in 2001: no header, no cipher, no compression; the stream
// is one record, flag D8 type 0x0001 (session_record::kSession), holding
// the session's tree.
inline constexpr std::uint8_t kBareStart[2] = {0xD8, 0x01};
}  // namespace session_header

// The fixed AES-128 keys built into the report engine, as the file's words
// hold them (stream_cipher.h).
namespace cipher {
inline constexpr std::array<std::uint8_t, 16> kContentsKey = {0x96, 0x18, 0xDD, 0x11, 0xCD, 0x15, 0x4A, 0xBD,
                                                              0x35, 0x54, 0xF2, 0xBF, 0x0F, 0x76, 0xE6, 0x03};
inline constexpr std::array<std::uint8_t, 16> kQESessionKey = {0x1F, 0xDF, 0xBC, 0x2A, 0x6C, 0xAC, 0xF8, 0xD6,
                                                               0x65, 0x0C, 0x50, 0x0A, 0xDC, 0xBA, 0x47, 0x20};
}  // namespace cipher

// --- Record headers --------------------------------------------------------

// The bits of a record header's flag byte, and the flag bytes that the
// streams' records have (records.h tells the header).
namespace record_flag {
inline constexpr std::uint8_t kLengthWidthMask = 0xC0;  // 0 none, then 1, 2 or 4 bytes
inline constexpr unsigned kLengthWidthShift = 6;
inline constexpr std::uint8_t kSchema = 0x20;
inline constexpr std::uint8_t kCountedStrings = 0x10;
inline constexpr std::uint8_t kMasked = 0x08;
inline constexpr std::uint8_t kExtendedType = 0x04;
inline constexpr std::uint8_t kTypeHighBits = 0x03;  // bits 9-8 of the type
inline constexpr std::uint8_t kTypeBit8 = 0x01;
// 4-byte length and schema: a record that holds something.
inline constexpr std::uint8_t kFull = 0xF8;
inline constexpr std::uint8_t kFullHigh = kFull | kTypeBit8;  // types 0x100 to 0x1FF
// Schema, no length: an empty record (a closer, a bracket's end).
inline constexpr std::uint8_t kEmpty = 0x38;
inline constexpr std::uint8_t kEmptyHigh = kEmpty | kTypeBit8;
// 4-byte length, no schema: some QESession records.
inline constexpr std::uint8_t kSchemaless = 0xD8;
inline constexpr std::uint8_t kSchemalessHigh = kSchemaless | kTypeBit8;
// The header of the plain record that opens Contents (contents_header).
inline constexpr std::uint8_t kContentsHeader = 0xFC;
}  // namespace record_flag

// Schema words. The reader reads only Contents records of schema 0x0700;
// every QESession record's schema has the high byte 0x09.
namespace schema {
inline constexpr std::uint16_t kContents = 0x0700;
inline constexpr std::uint8_t kContentsHigh = 0x07;
inline constexpr std::uint8_t kQESessionHigh = 0x09;
inline constexpr std::uint16_t kContentsPlainOther = 0x0701;  // on a few top-level records of versions 7 and 8
inline constexpr std::uint16_t kQESessionProperty = 0x0901;
inline constexpr std::uint16_t kQESessionSession = 0x0902;  // the session and its connections
inline constexpr std::uint16_t kQESessionTable = 0x0905;    // tables and their columns
}  // namespace schema

// --- Record types of Contents ----------------------------------------------

namespace record {
// u16 designer version (0x000C or 0x000E: versions 12 and 14), u16, u8, i16
// (0 in every sample), the document name.
inline constexpr std::uint16_t kReportRoot = 0x0064;
inline constexpr std::uint16_t kFieldManager = 0x006F;  // the field definitions follow, at top level
inline constexpr std::uint16_t kName = 0x0071;          // the name of its parent, first
inline constexpr std::uint16_t kFieldName = 0x0072;     // wraps kName
// A database field the report uses: u32 field id (a QESession column),
// wrapping kFieldName. Pool 0 counts these. In versions 7 and 8 the id is
// replaced by u16 kClearFieldName, u16 n and n bytes "Alias.Field" NUL, in
// the document's code page.
inline constexpr std::uint16_t kUsedField = 0x0073;
inline constexpr std::uint16_t kClearFieldName = 0x1008;
// Closes the field manager's definitions.
inline constexpr std::uint16_t kFieldManagerEnd = 0x0070;
// u16 reference count, the references, the text, narrowing formula kind
// (formula_kind), ... ; holds kName. Pool 1 counts these, in pre-order.
inline constexpr std::uint16_t kFormulaBody = 0x0076;
inline constexpr std::uint16_t kFormula = 0x0077;       // wraps kFormulaBody
inline constexpr std::uint16_t kSpecialField = 0x0078;  // stores no name
// Narrowing operation, a narrowing value, u16, the summarized field, the
// secondary field, ...; holds kName.
inline constexpr std::uint16_t kRunningTotalBody = 0x007E;
inline constexpr std::uint16_t kRunningTotal = 0x0080;  // wraps kRunningTotalBody

// Area brackets, each around a header area and a footer area.
inline constexpr std::uint16_t kReportAreas = 0x0082;
inline constexpr std::uint16_t kPageAreas = 0x0084;
inline constexpr std::uint16_t kDetailAreas = 0x0086;
inline constexpr std::uint16_t kGroupAreas = 0x0088;
// i32 (not read), u16 section count, the name, ...; closed by kAreaEnd.
inline constexpr std::uint16_t kArea = 0x008A;
inline constexpr std::uint16_t kAreaEnd = 0x008B;
// i32 height, i16 (not read), u16 object count, the name, ...
inline constexpr std::uint16_t kSectionBody = 0x008C;
// Section bands, each wrapping kSectionBody and closed by its type + 1.
inline constexpr std::uint16_t kReportHeaderBand = 0x008D;
inline constexpr std::uint16_t kReportFooterBand = 0x008F;
inline constexpr std::uint16_t kPageHeaderBand = 0x0091;
inline constexpr std::uint16_t kPageFooterBand = 0x0093;
inline constexpr std::uint16_t kDetailBand = 0x0095;
inline constexpr std::uint16_t kGroupHeaderBand = 0x0097;
inline constexpr std::uint16_t kGroupFooterBand = 0x0099;
inline constexpr std::uint16_t kFirstBand = kReportHeaderBand;
inline constexpr std::uint16_t kLastBand = kGroupFooterBand + 1;  // its closer
inline constexpr std::uint16_t kAreaKind = 0x009B;                // narrowing area kind, u16 group level
inline constexpr std::uint16_t kAreaKindWrapper = 0x009C;         // wraps kAreaKind
inline constexpr std::uint16_t kSectionKindWrapper = 0x009D;      // wraps kAreaKindWrapper

// i32 width, i32 height, four twips, the name, ...: in every object opener.
inline constexpr std::uint16_t kObjectBody = 0x009E;
// Object openers, each closed by its type + 1.
inline constexpr std::uint16_t kFieldObject = 0x009F;  // the data source, a reference
// u32 subdocument number (of "Subdocument N"), i16 link flag, i16 on-demand
// flag, the on-demand caption and tab text formula references.
inline constexpr std::uint16_t kSubreportObject = 0x00A3;
inline constexpr std::uint16_t kTextObject = 0x00A5;
inline constexpr std::uint16_t kLineObject = 0x00AA;
inline constexpr std::uint16_t kBoxObject = 0x00AC;
inline constexpr std::uint16_t kPictureObject = 0x00AF;
inline constexpr std::uint16_t kBlobFieldObject = 0x00B1;  // the data source, a reference
inline constexpr std::uint16_t kChartObject = 0x00B4;
inline constexpr std::uint16_t kMapObject = 0x00B6;
inline constexpr std::uint16_t kCrossTabObject = 0x00B9;
// What line and box objects, and picture, blob field, chart and map objects
// wrap kObjectBody in.
inline constexpr std::uint16_t kLineOrBoxBody = 0x00A9;
inline constexpr std::uint16_t kPictureBody = 0x00AE;

// Narrowing period, direction, a third narrowing value (not read), the
// text of the top N's other group, i16 top N, i16 (not read), a string
// (not read), the group name reference (pool 4), the sort formula, ...
inline constexpr std::uint16_t kGroup = 0x00E5;
// A field embedded in a text object's paragraph: its reference first. Its
// own font and sub-format wrappers follow it, up to its closer.
inline constexpr std::uint16_t kEmbeddedField = 0x00C4;
// Around a field object's sub-format wrappers (wrapper).
inline constexpr std::uint16_t kSubFormatsBegin = 0x00EA;
inline constexpr std::uint16_t kSubFormatsEnd = 0x00EB;
// u16 subreport parameter index, the main report field, i16 flag, and when
// the flag is 0 a narrowing pool and u16 index into the subreport's pools.
inline constexpr std::uint16_t kSubreportLink = 0x0106;
// Records that follow some of their parent's own fields.
inline constexpr std::uint16_t kLateChild = 0x0151;
inline constexpr std::uint16_t kLateChildOther = 0x0165;
}  // namespace record

inline constexpr std::uint16_t CloserOf(std::uint16_t opener) { return static_cast<std::uint16_t>(opener + 1); }

// Condition wrapper records: one field reference per slot, after their
// value record (condition_slots.h).
namespace wrapper {
inline constexpr std::uint16_t kAreaOrSection = 0x00FF;
inline constexpr std::uint16_t kObjectFormat = 0x00FD;
inline constexpr std::uint16_t kBorder = 0x00ED;
inline constexpr std::uint16_t kFontColor = 0x0101;
inline constexpr std::uint16_t kCommonFormat = 0x00F1;
inline constexpr std::uint16_t kNumberFormat = 0x00F9;  // currency, then number
inline constexpr std::uint16_t kBooleanFormat = 0x00EF;
inline constexpr std::uint16_t kDateFormat = 0x00F3;
inline constexpr std::uint16_t kTimeFormat = 0x00F7;
inline constexpr std::uint16_t kDateTimeFormat = 0x00F5;
inline constexpr std::uint16_t kStringFormat = 0x00FB;
}  // namespace wrapper

inline constexpr std::uint16_t ValueRecordOf(std::uint16_t wrapperType) {
  return static_cast<std::uint16_t>(wrapperType - 1);
}

// --- Record types of QESession ---------------------------------------------

namespace session_record {
inline constexpr std::uint16_t kSession = 0x0001;     // holds the connections
inline constexpr std::uint16_t kConnection = 0x0002;  // a database driver and its tables
// u32 id, name, description, qualified name, a counted list of strings,
// u32 table type, the alias, ...; its columns follow its own fields.
inline constexpr std::uint16_t kTable = 0x0003;
// u32 field id, name, description, u32 value type, u32 length.
inline constexpr std::uint16_t kColumn = 0x0004;
inline constexpr std::uint16_t kProperty = 0x0009;    // a connection's property
inline constexpr std::uint16_t kSchemaless = 0x001E;  // stored with flag D8
}  // namespace session_record

// --- Fields ----------------------------------------------------------------

// The pools that a field reference's pool number names; an index counts the
// records of the pool's kind in the report's own Contents.
namespace pool {
inline constexpr std::uint16_t kDatabaseField = 0;  // kUsedField records: {Alias.Field}
inline constexpr std::uint16_t kFormula = 1;        // kFormulaBody records: @Name
inline constexpr std::uint16_t kSummary = 2;
inline constexpr std::uint16_t kSpecialField = 3;    // the index is the special kind
inline constexpr std::uint16_t kGroupName = 4;       // "Group #n Name"
inline constexpr std::uint16_t kParameter = 5;       // ?Name
inline constexpr std::uint16_t kRunningTotal = 9;    // #Name
inline constexpr std::uint16_t kSQLExpression = 10;  // %Name
}  // namespace pool

// A reference that names nothing: a NUL name, pool 0, no index.
inline constexpr std::uint8_t kEmptyReference[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF};
inline constexpr std::uint16_t kNoIndex = 0xFFFF;
// A narrowing integer's first byte with this bit set is the first of two
// (of four for twips), and the bit is not part of the value.
inline constexpr std::uint8_t kWideNarrowing = 0x80;

// The kinds of formula that kFormulaBody states.
namespace formula_kind {
inline constexpr std::uint16_t kNamed = 0;
inline constexpr std::uint16_t kRecordSelection = 1;
inline constexpr std::uint16_t kGroupSelection = 2;
inline constexpr std::uint16_t kGroupSortOrder = 5;
inline constexpr std::uint16_t kCondition = 6;
inline constexpr std::uint16_t kCustomFunction = 11;
inline constexpr std::uint16_t kSavedDataSelection = 23;
}  // namespace formula_kind

}  // namespace oskaran::rpt
