// Builds report files for tests: record trees into stream bytes (framing and
// masks), streams into their stored form (deflated, encrypted, with their
// headers), and those into a compound file with Contents, QESession and
// "Subdocument N" storages. Also damages compound files in the ways a bad
// file can be damaged (a looping sector chain, a lying stream size, a
// directory tree that cycles), so that the reader's bounds can be tested.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rpt/field_reader.h"
#include "engine/rpt/records.h"
#include "engine/rpt/rpt_format.h"
#include "engine/rpt/stream_cipher.h"

namespace oskaran::testing {

using Bytes = std::vector<std::uint8_t>;

// Own fields of a record, in the stored (big-endian) forms that
// rpt::FieldReader reads.
class FieldWriter {
 public:
  FieldWriter& U8(std::uint8_t value);
  FieldWriter& U16(std::uint16_t value);
  FieldWriter& I16(std::int16_t value) { return U16(static_cast<std::uint16_t>(value)); }
  FieldWriter& U32(std::uint32_t value);
  FieldWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  FieldWriter& String(std::string_view text);  // counted, with its NUL
  FieldWriter& NullString() { return U32(0); }
  FieldWriter& Narrow(std::uint16_t value);    // 0 to 0x7FFF
  FieldWriter& Twips(std::uint32_t value);     // 0 to 0x7FFFFFFF
  FieldWriter& Reference(const rpt::FieldRef& ref);
  FieldWriter& Raw(std::span<const std::uint8_t> bytes);

  const Bytes& bytes() const { return bytes_; }
  operator Bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline constexpr std::uint16_t kContentsSchema = rpt::schema::kContents;
inline constexpr std::uint16_t kQESessionSchema = rpt::schema::kQESessionTable;

// A record with a schema word: flag kFull (4-byte length) or, when it holds
// nothing, kEmpty (no length), with the type's bits 9-8. Children go before
// the fields unless their bodyOffset says otherwise.
rpt::Record MakeRecord(std::uint16_t type, Bytes body = {}, std::vector<rpt::Record> children = {},
                       std::uint16_t schema = kContentsSchema);

// The stored bytes of a run of records: each header written under its
// parent's value mask, each value under the mask of its own type. A record's
// flags decide its header (length width, schema, extended type); a length
// that its width cannot hold throws.
Bytes EncodeRecords(std::span<const rpt::Record> records);

// zlib (deflate) at the given level.
Bytes Deflate(std::span<const std::uint8_t> data, int level = 6);

struct ContentsHeader {
  std::uint16_t encrypted = rpt::contents_header::kEncrypted;
  std::uint16_t version = rpt::contents_header::kVersion;
  std::uint16_t fixedKey = rpt::contents_header::kFixedKey;
  rpt::AesIv iv = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
};
struct QESessionHeader {
  std::uint16_t version = rpt::session_header::kVersion;
  std::uint32_t headerLength = rpt::session_header::kBytes;
  std::int64_t statedLength = -1;  // -1: the true inflated length
  rpt::AesIv iv = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
};

// The stored stream: header, then the deflated bytes, encrypted.
Bytes StoreContents(std::span<const std::uint8_t> records, const ContentsHeader& header = {});
Bytes StoreQESession(std::span<const std::uint8_t> records, const QESessionHeader& header = {});
// The same from bytes already deflated (to store a zlib bomb, say).
Bytes StoreContentsDeflated(std::span<const std::uint8_t> deflated, const ContentsHeader& header = {});

// An entry of a compound file: a stream (data) or a storage (children).
struct CompoundEntry {
  std::string name;
  bool storage = false;
  Bytes data;
  std::vector<CompoundEntry> children;
};

// A compound file (512-byte sectors, as the designer writes them) with these
// entries in its root storage, written by libgsf.
Bytes WriteCompoundFile(const std::vector<CompoundEntry>& root);

// Versions 7 and 8: a table of Database (TLV) (its alias and columns), the
// stream of such tables (texts in Windows-1252, as given), and a report
// file whose root storage holds Contents as the records are stored (no
// header, cipher or compression) and that stream, with no QESession.
struct TlvTableSpec {
  std::string alias;
  std::vector<std::string> columns;
};
Bytes DatabaseTlvStream(const std::vector<TlvTableSpec>& tables);
Bytes BuildPlainReportFile(std::span<const rpt::Record> contents, std::span<const std::uint8_t> databaseTlv);

// One report definition as records.
struct ReportDefinition {
  std::vector<rpt::Record> contents;
  std::vector<rpt::Record> qeSession;
};

// The entries of a report file: Contents and QESession of the main report,
// then one "Subdocument N" storage for each subreport.
std::vector<CompoundEntry> ReportEntries(const ReportDefinition& main,
                                         const std::map<std::uint32_t, ReportDefinition>& subdocuments = {});
Bytes BuildReportFile(const ReportDefinition& main,
                      const std::map<std::uint32_t, ReportDefinition>& subdocuments = {});

// The decoded streams of a report file as one run of bytes, each stream
// followed by kStreamEnd: the main report's Contents and QESession, then
// those of "Subdocument 1", "Subdocument 2", ... (the input of the fuzz
// target that writes report files from decoded records).
inline constexpr std::string_view kStreamEnd = "\n--oskaran-stream-end--\n";
Bytes JoinStreams(const ReportDefinition& main, const std::map<std::uint32_t, ReportDefinition>& subdocuments = {});
// The report file of such bytes: what follows the last kStreamEnd, if
// anything, counts as one more stream, a missing QESession is empty, and
// at most maxSubdocuments are kept.
Bytes BuildReportFileFromStreams(std::span<const std::uint8_t> joined, std::size_t maxSubdocuments);

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);
Bytes ReadFileBytes(const std::string& path);

// Damage done to a compound file in place. The entry is the first one of
// that name in the directory; each throws std::runtime_error when it is not
// there or the file is not laid out as WriteCompoundFile writes it.
// The stream's sector chain (FAT, or mini FAT for a small stream) turns back
// from its second sector to its first, well before the stream's end.
void LoopSectorChain(Bytes& file, std::string_view entryName);
// The directory's own sector chain turns back from its second sector to its
// first.
void LoopDirectoryChain(Bytes& file);
// The entry states another size.
void SetStreamSize(Bytes& file, std::string_view entryName, std::uint32_t size);
// The storage's child pointer leads back to the storage (or the root).
void CycleDirectoryTree(Bytes& file, std::string_view storageName);

// Entries added to the directory of a file that WriteCompoundFile wrote,
// in numbers that libgsf writes only slowly or not at all: a storage named
// "Shape" among the root's entries, and what it holds. The added entries
// hold no data; the file's other entries stay as they were.
enum class DirectoryShape {
  kWide,     // Shape holds count empty streams, their tree balanced as the designer writes it
  kChained,  // Shape holds count empty streams, each the right link of the one before
  kDeep,     // Shape is the first of count storages, each the only entry of the one before
};
void AddDirectoryEntries(Bytes& file, DirectoryShape shape, std::size_t count);

}  // namespace oskaran::testing
