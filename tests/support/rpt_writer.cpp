/*
 * Builds report files in memory for the tests, then damages or enlarges them. Fields become record
 * bodies, which are encoded with nested masks, deflated, encrypted and put as streams in a
 * compound file written by libgsf. JoinStreams and BuildReportFileFromStreams go through a flat
 * form instead, where the encoded streams are parted by kStreamEnd. The damage functions patch a
 * finished file in place, finding sectors and directory entries through Layout. Input the format
 * cannot hold throws std::invalid_argument; library, file and layout failures throw
 * std::runtime_error.
 */
#include "rpt_writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "engine/rpt/database_tlv.h"
#include "util/bytes.h"

namespace oskaran::testing {

FieldWriter& FieldWriter::U8(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

// High byte first, as in U32: 0x1234 is written as 12 34.
FieldWriter& FieldWriter::U16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(value));
  return *this;
}

FieldWriter& FieldWriter::U32(std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  return *this;
}

// The length counts the closing zero: "ab" becomes 00 00 00 03 61 62 00, and an empty text has
// length 1.
FieldWriter& FieldWriter::String(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size() + 1));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return *this;
}

// Values below kWideNarrowing take one byte. Others take two, with kWideNarrowing set in the first
// byte to tell a reader that a second follows.
FieldWriter& FieldWriter::Narrow(std::uint16_t value) {
  if (value > 0x7FFF) throw std::invalid_argument("narrowing integer over 0x7FFF");
  if (value < rpt::kWideNarrowing) return U8(static_cast<std::uint8_t>(value));
  return U16(static_cast<std::uint16_t>(value | rpt::kWideNarrowing << 8));
}

// The same scheme as Narrow one size up: two bytes when the value is small enough, otherwise four
// with the mark in the first.
FieldWriter& FieldWriter::Twips(std::uint32_t value) {
  if (value > 0x7FFFFFFF) throw std::invalid_argument("twips over 0x7FFFFFFF");
  if (value < std::uint32_t{rpt::kWideNarrowing} << 8) return U16(static_cast<std::uint16_t>(value));
  return U32(value | std::uint32_t{rpt::kWideNarrowing} << 24);
}

FieldWriter& FieldWriter::Reference(const rpt::FieldRef& ref) {
  return String(ref.name).Narrow(ref.pool).U16(ref.index);
}

FieldWriter& FieldWriter::Raw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Children must come with bodyOffset set and in ascending order, or Encode refuses the record.
// Children alone, without a body, make it a full record. Of the type's high byte, the flags take
// just the bits in kTypeHighBits.
rpt::Record MakeRecord(std::uint16_t type, Bytes body, std::vector<rpt::Record> children, std::uint16_t schema) {
  rpt::Record record;
  record.type = type;
  bool empty = body.empty() && children.empty();
  namespace flag = rpt::record_flag;
  record.flags = static_cast<std::uint8_t>((empty ? flag::kEmpty : flag::kFull) | ((type >> 8) & flag::kTypeHighBits));
  record.hasSchema = true;
  record.schema = schema;
  record.body = std::move(body);
  record.children = std::move(children);
  return record;
}

namespace {

// Appends one record: the header is masked with what the parent passes down, the value with that
// mask XOR the low byte of the type. With masked records, a top-level type 0x12 has a plain header
// and value mask 0x12; a child of type 0x34 has its header masked with 0x12 and its value with
// 0x12 ^ 0x34 = 0x26.
void Encode(const rpt::Record& record, std::uint8_t headerMask, Bytes& out) {
  using namespace rpt::record_flag;
  // A record with the mask bit clear (the unmasked variant's) adds no mask.
  const std::uint8_t valueMask =
      record.flags & kMasked ? static_cast<std::uint8_t>(headerMask ^ (record.type & 0xFF)) : headerMask;
  Bytes value;
  std::size_t next = 0;
  // bodyOffset counts the body's own bytes, not those of earlier children. The loop goes one step
  // past the last byte so that a child at body.size() is written after it; a two-byte body with a
  // child at 1 gives byte, child, byte.
  for (std::size_t at = 0; at <= record.body.size(); ++at) {
    while (next < record.children.size() && record.children[next].bodyOffset == at)
      Encode(record.children[next++], valueMask, value);
    // Just the body byte is masked here; a child's bytes already carry their masks and must not be
    // masked again.
    if (at < record.body.size()) value.push_back(static_cast<std::uint8_t>(record.body[at] ^ valueMask));
  }
  // A child whose offset is below its predecessor's or beyond the body is not reached by the loop
  // and leaves next short.
  if (next != record.children.size()) throw std::invalid_argument("children out of order or past the body");

  // Built after the value because the length field needs its final size, nested records included.
  Bytes header;
  header.push_back(record.flags);
  header.push_back(static_cast<std::uint8_t>(record.type));
  // The extended form repeats the low byte and adds the high one, low byte first, unlike the
  // schema and the length.
  if (record.flags & kExtendedType) {
    header.push_back(static_cast<std::uint8_t>(record.type));
    header.push_back(static_cast<std::uint8_t>(record.type >> 8));
  } else if ((record.type >> 8) != (record.flags & kTypeHighBits)) {
    throw std::invalid_argument("type does not fit its flags");
  }
  if (record.flags & kSchema) {
    header.push_back(static_cast<std::uint8_t>(record.schema >> 8));
    header.push_back(static_cast<std::uint8_t>(record.schema));
  }
  static constexpr int kWidths[4] = {0, 1, 2, 4};
  int width = kWidths[(record.flags & kLengthWidthMask) >> 6];
  // Width 0 admits just an empty value, since 1 << 0 is 1; width 1 goes up to 255 bytes and width
  // 2 up to 65535. Width 4 stays out of the check.
  if (width < 4 && value.size() >= (std::size_t{1} << (8 * width)))
    throw std::invalid_argument("value too long for its length field");
  for (int i = width - 1; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(value.size() >> (8 * i)));
  for (std::uint8_t byte : header) out.push_back(static_cast<std::uint8_t>(byte ^ headerMask));
  out.insert(out.end(), value.begin(), value.end());
}

void Put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Recurses into storages. An entry's storage flag decides which member counts: a storage's data
// and a stream's children are ignored. An empty stream needs no write, as creating the child
// already makes the entry.
void WriteEntries(GsfOutfile* parent, const std::vector<CompoundEntry>& entries) {
  for (const CompoundEntry& entry : entries) {
    GsfOutput* child = gsf_outfile_new_child(parent, entry.name.c_str(), entry.storage);
    if (!child) throw std::runtime_error("cannot add compound file entry " + entry.name);
    if (entry.storage)
      WriteEntries(GSF_OUTFILE(child), entry.children);
    else if (!entry.data.empty() && !gsf_output_write(child, entry.data.size(), entry.data.data()))
      throw std::runtime_error("cannot write compound file entry " + entry.name);
    gsf_output_close(child);
    g_object_unref(child);
  }
}

}  // namespace

Bytes EncodeRecords(std::span<const rpt::Record> records) {
  Bytes out;
  // Top-level records have no parent, so their mask starts at 0.
  for (const rpt::Record& record : records) Encode(record, 0, out);
  return out;
}

Bytes Deflate(std::span<const std::uint8_t> data, int level) {
  // compressBound gives the worst case, so the buffer is large enough for any input. compress2
  // then sets size to the length really used, and the resize below cuts the rest.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(size);
  return out;
}

// Takes the deflated bytes as they are, so a caller can pass a stream that will not inflate. The
// leading record is copied unchanged, the header value is masked with kValueMask, and the IV
// stored there is the one the cipher uses.
Bytes StoreContentsDeflated(std::span<const std::uint8_t> deflated, const ContentsHeader& header) {
  namespace ch = rpt::contents_header;
  Bytes out(std::begin(ch::kRecord), std::end(ch::kRecord));
  Bytes value;
  Put16(value, header.encrypted);
  Put16(value, header.version);
  Put16(value, header.fixedKey);
  Append(value, header.iv);
  Put16(value, 1);  // the two bytes after the IV, not read
  for (std::uint8_t byte : value) out.push_back(static_cast<std::uint8_t>(byte ^ ch::kValueMask));
  Append(out, rpt::StreamCipher(rpt::CipherDirection::Encrypt, rpt::kContentsKey, header.iv, deflated));
  return out;
}

Bytes StoreContents(std::span<const std::uint8_t> records, const ContentsHeader& header) {
  return StoreContentsDeflated(Deflate(records), header);
}

// Unlike the contents header, this one is written without a mask; just the deflated records are
// encrypted.
Bytes StoreQESession(std::span<const std::uint8_t> records, const QESessionHeader& header) {
  namespace sh = rpt::session_header;
  Bytes out(std::begin(sh::kMagic), std::end(sh::kMagic));
  Put16(out, header.version);
  Put32(out, header.headerLength);
  Put32(out, sh::kThree);
  // A negative statedLength stands for the true length before deflating. Any other value is
  // written as given, even if it disagrees with the records.
  Put32(out, header.statedLength < 0 ? static_cast<std::uint32_t>(records.size())
                                     : static_cast<std::uint32_t>(header.statedLength));
  Append(out, Bytes(std::begin(sh::kMarks), std::end(sh::kMarks)));
  Append(out, header.iv);
  Append(out, rpt::StreamCipher(rpt::CipherDirection::Encrypt, rpt::kQESessionKey, header.iv, Deflate(records)));
  return out;
}

Bytes WriteCompoundFile(const std::vector<CompoundEntry>& root) {
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(memory);
  if (!ole) {
    g_object_unref(memory);
    throw std::runtime_error("cannot start a compound file");
  }
  WriteEntries(ole, root);
  // Closing the root makes libgsf write out the directory and sector tables, so the bytes must not
  // be fetched earlier.
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  // The bytes belong to the memory output, so they are copied before its last reference goes.
  Bytes out(data, data + gsf_output_size(memory));
  g_object_unref(memory);
  return out;
}

// Each subdocument is a storage with the same two streams as the main report. Its map key goes
// into the name unchanged, so gaps in the numbering are allowed here, but not in JoinStreams.
std::vector<CompoundEntry> ReportEntries(const ReportDefinition& main,
                                         const std::map<std::uint32_t, ReportDefinition>& subdocuments) {
  auto streams = [](const ReportDefinition& definition) {
    return std::vector<CompoundEntry>{
        {rpt::compound::kContents, false, StoreContents(EncodeRecords(definition.contents)), {}},
        {rpt::compound::kQESession, false, StoreQESession(EncodeRecords(definition.qeSession)), {}},
    };
  };
  std::vector<CompoundEntry> root = streams(main);
  for (const auto& [number, definition] : subdocuments)
    root.push_back(
        {std::string(rpt::compound::kSubdocumentPrefix) + std::to_string(number), true, {}, streams(definition)});
  return root;
}

// Each entry is a tag and a value length, both 16 bits with the low byte first, and then the
// value. Texts include a closing zero in their length, so "ab" has length 3. An entry without a
// value ends the stream after the last table.
Bytes DatabaseTlvStream(const std::vector<TlvTableSpec>& tables) {
  Bytes out;
  const auto entry = [&out](std::uint16_t tag, std::span<const std::uint8_t> value) {
    for (std::uint16_t v : {tag, static_cast<std::uint16_t>(value.size())}) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    Append(out, value);
  };
  const auto text = [&entry](std::uint16_t tag, std::string_view t) {
    Bytes value(t.begin(), t.end());
    value.push_back(0);
    entry(tag, value);
  };
  for (const TlvTableSpec& table : tables) {
    text(rpt::tlv_tag::kDriver, "pdsodbc.dll");
    text(rpt::tlv_tag::kAlias, table.alias);
    const auto count = static_cast<std::uint16_t>(table.columns.size());
    entry(rpt::tlv_tag::kColumnCount, Bytes{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)});
    for (const std::string& column : table.columns) text(rpt::tlv_tag::kColumnName, column);
  }
  entry(rpt::tlv_tag::kLinks, Bytes{});
  return out;
}

// The contents go in as encoded records, neither deflated nor encrypted.
Bytes BuildPlainReportFile(std::span<const rpt::Record> contents, std::span<const std::uint8_t> databaseTlv) {
  return WriteCompoundFile({{rpt::compound::kContents, false, EncodeRecords(contents), {}},
                            {rpt::compound::kDatabaseTlv, false, Bytes(databaseTlv.begin(), databaseTlv.end()), {}}});
}

Bytes BuildReportFile(const ReportDefinition& main, const std::map<std::uint32_t, ReportDefinition>& subdocuments) {
  return WriteCompoundFile(ReportEntries(main, subdocuments));
}

// Streams are told apart by position alone: main contents, main session, then a pair for each
// subdocument. That is why the numbers must run from 1 without gaps; the map supplies them in
// ascending order.
Bytes JoinStreams(const ReportDefinition& main, const std::map<std::uint32_t, ReportDefinition>& subdocuments) {
  Bytes out;
  const auto add = [&](const std::vector<rpt::Record>& records) {
    Append(out, EncodeRecords(records));
    out.insert(out.end(), kStreamEnd.begin(), kStreamEnd.end());
  };
  add(main.contents);
  add(main.qeSession);
  std::uint32_t expected = 1;
  for (const auto& [number, definition] : subdocuments) {
    if (number != expected++) throw std::invalid_argument("subdocuments are numbered 1, 2, ...");
    add(definition.contents);
    add(definition.qeSession);
  }
  return out;
}

// The inverse of JoinStreams, but it accepts any bytes: the pieces are not checked to be records
// before they are deflated and encrypted.
Bytes BuildReportFileFromStreams(std::span<const std::uint8_t> joined, std::size_t maxSubdocuments) {
  std::vector<Bytes> streams;
  for (std::span<const std::uint8_t> rest = joined;;) {
    const auto end = std::search(rest.begin(), rest.end(), kStreamEnd.begin(), kStreamEnd.end());
    if (end == rest.end()) {
      // Bytes after the last separator form one more stream. Output of JoinStreams ends with a
      // separator and so leaves nothing here.
      if (!rest.empty()) streams.emplace_back(rest.begin(), rest.end());
      break;
    }
    streams.emplace_back(rest.begin(), end);
    rest = rest.subspan(static_cast<std::size_t>(end - rest.begin()) + kStreamEnd.size());
  }
  // Rounds up to whole pairs, keeps at least the main pair and drops subdocuments past the
  // maximum. Five streams with maxSubdocuments 1 give min(6, 4) = 4; three with room to spare give
  // 4, the last one empty; no input gives two empty streams.
  streams.resize(std::max<std::size_t>(2, std::min(streams.size() + streams.size() % 2, 2 * (maxSubdocuments + 1))));
  const auto entries = [&](std::size_t at) {
    return std::vector<CompoundEntry>{{rpt::compound::kContents, false, StoreContents(streams[at]), {}},
                                      {rpt::compound::kQESession, false, StoreQESession(streams[at + 1]), {}}};
  };
  std::vector<CompoundEntry> root = entries(0);
  // Streams 2 and 3 belong to subdocument 1, 4 and 5 to subdocument 2.
  for (std::size_t at = 2; at < streams.size(); at += 2)
    root.push_back({std::string(rpt::compound::kSubdocumentPrefix) + std::to_string(at / 2), true, {}, entries(at)});
  return WriteCompoundFile(root);
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream keeps its error state, so this check also catches an open that failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- damage ---

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kEntryBytes = 128;

// The compound file's layout as WriteCompoundFile leaves it: 512-byte
// sectors, all FAT sectors listed in the header.
class Layout {
 public:
  // Reads the FAT sector list and follows the directory chain once. Both lists are fixed from then
  // on, while Get32 and Put32 work on the caller's bytes, which must outlive this object.
  explicit Layout(Bytes& file) : file_(file) {
    if (file.size() < 512 || Get16(0x1E) != 9) throw std::runtime_error("not a 512-byte sector compound file");
    if (Get32(0x48) != 0) throw std::runtime_error("FAT beyond the header's list");
    std::uint32_t fatSectors = Get32(0x2C);
    // The header has room for 109 numbers: 0x4C + 4 * 109 = 512, its end.
    for (std::uint32_t i = 0; i < fatSectors && i < 109; ++i) fatSectors_.push_back(Get32(0x4C + 4 * i));
    for (std::uint32_t sector = Get32(0x30); sector != kEndOfChain; sector = Fat(sector)) {
      // A chain longer than the file has sectors must repeat one. A file that went through
      // LoopDirectoryChain is therefore refused here, so that damage has to come last.
      if (directory_.size() > file.size() / 512) throw std::runtime_error("directory chain loops");
      directory_.push_back(sector);
    }
  }

  std::uint32_t Get16(std::size_t at) const {
    return util::LittleEndianCursor(file_).At<std::uint16_t>(at);
  }
  std::uint32_t Get32(std::size_t at) const {
    return util::LittleEndianCursor(file_).At<std::uint32_t>(at);
  }
  void Put32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file_.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // The header fills the first 512 bytes, so sector 0 starts at 512.
  static std::size_t SectorAt(std::uint32_t sector) { return (std::size_t{sector} + 1) * 512; }

  // A FAT sector holds 128 four-byte slots: sector 300 has its slot in the third FAT sector (300 /
  // 128 = 2), at byte 4 * 44 = 176.
  std::size_t FatSlot(std::uint32_t sector) const { return SectorAt(fatSectors_.at(sector / 128)) + 4 * (sector % 128); }
  std::uint32_t Fat(std::uint32_t sector) const { return Get32(FatSlot(sector)); }

  // The mini FAT is a chain of ordinary sectors, so the right one is reached by following the FAT
  // from the start sector in the header.
  std::size_t MiniFatSlot(std::uint32_t sector) const {
    std::uint32_t fatSector = Get32(0x3C);
    for (std::uint32_t skip = sector / 128; skip > 0; --skip) fatSector = Fat(fatSector);
    return SectorAt(fatSector) + 4 * (sector % 128);
  }

  // Four entries fit a sector: entry 6 is at byte 256 of the second directory sector.
  std::size_t EntryAt(std::uint32_t id) const {
    return SectorAt(directory_.at(id / 4)) + kEntryBytes * (id % 4);
  }
  std::uint32_t EntryCount() const { return static_cast<std::uint32_t>(directory_.size() * 4); }

  // Scans the entries in id order and ignores the tree, so nested entries are found too. If
  // several storages hold the same name, the lowest id wins.
  std::uint32_t Find(std::string_view name) const {
    for (std::uint32_t id = 0; id < EntryCount(); ++id) {
      std::size_t at = EntryAt(id);
      std::uint32_t length = Get16(at + 0x40);
      if (length < 2 || length > 64 || file_[at + 0x42] == 0) continue;
      std::string text;
      // The stored length is in bytes and includes the two-byte terminator, which the loop leaves
      // out: length 6 gives two characters. The low byte of each UTF-16 unit is kept.
      for (std::uint32_t i = 0; i + 2 < length; i += 2) text += static_cast<char>(file_[at + i]);
      if (text == name) return id;
    }
    throw std::runtime_error("no compound file entry " + std::string(name));
  }

  const std::vector<std::uint32_t>& directory() const { return directory_; }

 private:
  Bytes& file_;
  std::vector<std::uint32_t> fatSectors_;
  std::vector<std::uint32_t> directory_;
};

}  // namespace

// Points the second sector of the stream back at its first: 5, 6, 7 becomes 5, 6, 5, 6 and so on.
// The stream's start and stated size stay as they were.
void LoopSectorChain(Bytes& file, std::string_view entryName) {
  Layout layout(file);
  std::size_t entry = layout.EntryAt(layout.Find(entryName));
  std::uint32_t first = layout.Get32(entry + 0x74);
  std::uint32_t size = layout.Get32(entry + 0x78);
  // Streams below the cutoff size in the header live in the mini stream, and their chains are in
  // the mini FAT.
  bool mini = size < layout.Get32(0x38);
  auto slot = [&](std::uint32_t sector) { return mini ? layout.MiniFatSlot(sector) : layout.FatSlot(sector); };
  std::uint32_t second = layout.Get32(slot(first));
  if (second == kEndOfChain) throw std::runtime_error("a chain of one sector cannot loop");
  layout.Put32(slot(second), first);
}

void LoopDirectoryChain(Bytes& file) {
  Layout layout(file);
  if (layout.directory().size() < 2) throw std::runtime_error("a directory of one sector cannot loop");
  layout.Put32(layout.FatSlot(layout.directory()[1]), layout.directory()[0]);
}

// Changes the stated size but not the sector chain. A size on the other side of the header's
// cutoff also changes which table a reader, or a later LoopSectorChain, takes the chain from.
void SetStreamSize(Bytes& file, std::string_view entryName, std::uint32_t size) {
  Layout layout(file);
  layout.Put32(layout.EntryAt(layout.Find(entryName)) + 0x78, size);
}

// Makes the storage its own child, so a descent through it does not end. The link to its former
// children is overwritten.
void CycleDirectoryTree(Bytes& file, std::string_view storageName) {
  Layout layout(file);
  std::uint32_t id = layout.Find(storageName);
  layout.Put32(layout.EntryAt(id) + 0x4C, id);
}

// --- directory shapes ---

namespace {

namespace cf = rpt::compound;

void Put32Le(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// One directory entry holding nothing.
Bytes Entry(std::string_view name, std::uint8_t type, std::uint32_t left, std::uint32_t right, std::uint32_t child) {
  Bytes entry(cf::kEntryBytes, 0);
  for (std::size_t i = 0; i < name.size(); ++i) entry.at(2 * i) = static_cast<std::uint8_t>(name[i]);
  // In bytes with the terminator: "Shape" gives 2 * (5 + 1) = 12.
  entry[cf::kEntryNameLengthAt] = static_cast<std::uint8_t>(2 * (name.size() + 1));
  entry[cf::kEntryTypeAt] = type;
  entry[cf::kEntryTypeAt + 1] = 1;  // black, as a red-black tree's nodes may all be
  Put32Le(entry, cf::kEntryLeftAt, left);
  Put32Le(entry, cf::kEntryRightAt, right);
  Put32Le(entry, cf::kEntryChildAt, child);
  // An empty stream owns no sector, so its chain ends at once.
  Put32Le(entry, cf::kEntryStartAt, type == cf::kStreamEntry ? cf::kEndOfChain : 0);
  return entry;
}

// The root of a balanced tree of the entries first to first + count - 1,
// whose names sort in that order.
std::uint32_t Balance(std::vector<Bytes>& entries, std::uint32_t first, std::uint32_t count) {
  if (count == 0) return cf::kNoEntry;
  // The middle entry becomes the root and the halves its subtrees, which keeps the depth
  // logarithmic. For first 10 and count 3 the root is 11, with 10 on its left and 12 on its right.
  const std::uint32_t middle = first + count / 2;
  Put32Le(entries.at(middle), cf::kEntryLeftAt, Balance(entries, first, middle - first));
  Put32Le(entries.at(middle), cf::kEntryRightAt, Balance(entries, middle + 1, first + count - middle - 1));
  return middle;
}

}  // namespace

// Adds a storage named Shape and its entries by writing a new directory and a new FAT after the
// old sectors. The data sectors do not move, so the start sectors and chains of existing streams
// stay valid. kDeep nests count storages, Shape being the first; the other shapes put count empty
// streams inside Shape.
void AddDirectoryEntries(Bytes& file, DirectoryShape shape, std::size_t count) {
  constexpr std::size_t kSector = 512;
  constexpr std::size_t kSlots = kSector / 4;
  constexpr std::size_t kPerSector = kSector / cf::kEntryBytes;
  Layout layout(file);
  // Sectors without the header: a file of 10240 bytes has 20 - 1 = 19.
  const auto oldSectors = static_cast<std::uint32_t>(file.size() / kSector - 1);

  // The old directory's entries, then the new ones.
  std::vector<Bytes> entries;
  for (std::uint32_t id = 0; id < layout.EntryCount(); ++id) {
    const std::size_t at = layout.EntryAt(id);
    entries.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + cf::kEntryBytes));
  }
  const auto shapeId = static_cast<std::uint32_t>(entries.size());
  const auto n = static_cast<std::uint32_t>(count);
  // With count 3 and shapeId 8, entry 8 has child 9, 9 has child 10, and 10 has none.
  if (shape == DirectoryShape::kDeep) {
    for (std::uint32_t i = 0; i < n; ++i)
      entries.push_back(Entry(i == 0 ? "Shape" : "Level", cf::kStorageEntry, cf::kNoEntry, cf::kNoEntry,
                              i + 1 < n ? shapeId + i + 1 : cf::kNoEntry));
  } else {
    entries.push_back(Entry("Shape", cf::kStorageEntry, cf::kNoEntry, cf::kNoEntry, n ? shapeId + 1 : cf::kNoEntry));
    for (std::uint32_t i = 1; i <= n; ++i) {
      std::string name = std::to_string(i);
      // Padding to eight digits gives the names one length, so they sort in number order, as
      // Balance requires: 12 becomes E00000012.
      name.insert(0, 8 - name.size(), '0');
      const std::uint32_t right = shape == DirectoryShape::kChained && i < n ? shapeId + i + 1 : cf::kNoEntry;
      entries.push_back(Entry("E" + name, cf::kStreamEntry, cf::kNoEntry, right, cf::kNoEntry));
    }
    // Replaces the child link set above with the middle of the balanced tree. kChained keeps the
    // first stream there, and each stream leads to the next by its right link.
    if (shape == DirectoryShape::kWide)
      Put32Le(entries.at(shapeId), cf::kEntryChildAt, Balance(entries, shapeId + 1, n));
  }
  // Shape hangs off the right end of the root's tree.
  Bytes* last = &entries.at(0);
  // Follows right links from the root's child to an entry whose right link is free. Ids in the old
  // file equal positions in entries, since the old entries were copied first. If the root has no
  // child, Shape becomes its child.
  for (std::uint32_t link = layout.Get32(layout.EntryAt(0) + cf::kEntryChildAt); link != cf::kNoEntry;
       link = layout.Get32(layout.EntryAt(link) + cf::kEntryRightAt))
    last = &entries.at(link);
  Put32Le(*last, last == &entries.at(0) ? cf::kEntryChildAt : cf::kEntryRightAt, shapeId);

  // New sectors after the old ones: the directory, the FAT, and the sectors
  // that list FAT sectors past the header's.
  const auto directory = static_cast<std::uint32_t>((entries.size() + kPerSector - 1) / kPerSector);
  std::uint32_t fat = 1, difat = 0;
  // The FAT must also describe its own sectors and those that list it, so the size is found by
  // trying. With 19 old and 110 directory sectors, one FAT sector covers 128 but 130 are needed;
  // two cover 256, enough for 131.
  for (;; ++fat) {
    // A list sector holds 127 FAT sector numbers and a link to the next, hence a division by 127
    // rounded up: 1 past the header needs (1 + 126) / 127 = 1 sector, 128 past it need 2.
    difat = fat > cf::kHeaderDifatSlots ? static_cast<std::uint32_t>((fat - cf::kHeaderDifatSlots + kSlots - 2) /
                                                                     (kSlots - 1))
                                        : 0;
    if (std::size_t{fat} * kSlots >= std::size_t{oldSectors} + directory + fat + difat) break;
  }
  const std::uint32_t firstDirectory = oldSectors, firstFat = oldSectors + directory, firstDifat = firstFat + fat;
  std::vector<std::uint32_t> table(std::size_t{fat} * kSlots, cf::kFreeSector);
  for (std::uint32_t s = 0; s < oldSectors; ++s) {
    const std::uint32_t next = layout.Fat(s);
    // Old chains are kept, but the old FAT's sectors become free, as do the old directory's below:
    // both are replaced by the new copies.
    table[s] = next == cf::kFatSector ? cf::kFreeSector : next;
  }
  for (std::uint32_t s : layout.directory()) table[s] = cf::kFreeSector;
  for (std::uint32_t i = 0; i < directory; ++i)
    table[firstDirectory + i] = i + 1 < directory ? firstDirectory + i + 1 : cf::kEndOfChain;
  for (std::uint32_t i = 0; i < fat; ++i) table[firstFat + i] = cf::kFatSector;
  for (std::uint32_t i = 0; i < difat; ++i) table[firstDifat + i] = cf::kDifatSector;

  // One sector more than the highest number, for the header at the front.
  file.resize((std::size_t{firstDifat} + difat + 1) * kSector, 0);
  for (std::size_t i = 0; i < entries.size(); ++i)
    std::copy(entries[i].begin(), entries[i].end(),
              file.begin() + static_cast<std::ptrdiff_t>((firstDirectory + 1) * kSector + i * cf::kEntryBytes));
  for (std::size_t i = 0; i < table.size(); ++i) Put32Le(file, (firstFat + 1) * kSector + 4 * i, table[i]);
  Put32Le(file, cf::kFatSectorsAt, fat);
  Put32Le(file, cf::kDirectoryStartAt, firstDirectory);
  Put32Le(file, cf::kDifatStartAt, difat ? firstDifat : cf::kEndOfChain);
  Put32Le(file, cf::kDifatSectorsAt, difat);
  // Runs over the FAT sectors and at least over the header's slots, so that unused slots are
  // marked free.
  for (std::uint32_t i = 0; i < fat || i < cf::kHeaderDifatSlots; ++i) {
    const std::uint32_t sector = i < fat ? firstFat + i : cf::kFreeSector;
    if (i < cf::kHeaderDifatSlots) {
      Put32Le(file, cf::kHeaderDifatAt + 4 * i, sector);
      continue;
    }
    // Index 129 past the header falls in the second list sector (129 / 127 = 1), slot 2.
    const std::size_t list = (i - cf::kHeaderDifatSlots) / (kSlots - 1);
    const std::size_t slot = (i - cf::kHeaderDifatSlots) % (kSlots - 1);
    const std::size_t at = (firstDifat + list + 1) * kSector;
    Put32Le(file, at + 4 * slot, sector);
    // On first reaching a list sector, its other slots are marked free, since the zeros left by
    // resize would name sector 0. Later rounds overwrite those in use, and the last slot links to
    // the next list sector.
    if (slot == 0) {
      for (std::size_t k = 1; k < kSlots - 1; ++k) Put32Le(file, at + 4 * k, cf::kFreeSector);
      Put32Le(file, at + 4 * (kSlots - 1), list + 1 < difat ? firstDifat + static_cast<std::uint32_t>(list) + 1
                                                            : cf::kEndOfChain);
    }
  }
}

}  // namespace oskaran::testing
