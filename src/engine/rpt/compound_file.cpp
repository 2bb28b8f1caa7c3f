#include "engine/rpt/compound_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/object.h"
#include "engine/rpt/code_page.h"
#include "engine/rpt/compound_directory.h"
#include "engine/rpt/compound_storage.h"
#include "engine/rpt/rpt_format.h"
#include "engine/rpt/stream_decoder.h"
#include "util/bytes.h"

namespace oskaran::rpt {

namespace {

using compound::kSignature;
using compound::kSubdocumentPrefix;

bool HasEntry(const CompoundStorage& storage, const char* entry) {
  const auto& names = storage.Names();
  return std::find(names.begin(), names.end(), entry) != names.end();
}

// N of "Subdocument N", or nothing for any other name.
std::optional<std::uint32_t> SubdocumentNumber(std::string_view text) {
  if (text.substr(0, kSubdocumentPrefix.size()) != kSubdocumentPrefix) return std::nullopt;
  text.remove_prefix(kSubdocumentPrefix.size());
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

bool HoldsSubdocument(const CompoundStorage& storage) {
  for (const std::string& name : storage.Names())
    if (SubdocumentNumber(name)) return true;
  return false;
}

// Whether the file ends inside its header or inside a sector (of the size
// its header states, 512 or 4096 bytes): every compound file is a whole
// number of sectors unless it was cut.
bool EndsInsideASector(std::span<const std::uint8_t> head, std::uint64_t fileBytes) {
  std::uint16_t shift = 0;
  if (!util::LittleEndianCursor(head).ReadAt(compound::kSectorShiftAt, shift)) return true;
  if (shift != compound::kSectorShift512 && shift != compound::kSectorShift4096) return false;  // a damaged header
  return fileBytes < (std::uint64_t{1} << shift) || fileBytes % (std::uint64_t{1} << shift) != 0;
}

// The file's size rounded up to whole sectors, when it ends inside one
// and its header states a sector size; else its size.
std::uint64_t WholeSectors(std::span<const std::uint8_t> head, std::uint64_t fileBytes) {
  std::uint16_t shift = 0;
  if (!util::LittleEndianCursor(head).ReadAt(compound::kSectorShiftAt, shift) ||
      (shift != compound::kSectorShift512 && shift != compound::kSectorShift4096) || fileBytes < compound::kHeaderBytes)
    return fileBytes;
  const std::uint64_t sector = std::uint64_t{1} << shift;
  return (fileBytes + sector - 1) / sector * sector;
}

// A large file that ends inside a sector, read as if its last sector were
// whole, with zeros.
class PaddedSource final : public ByteSource {
 public:
  PaddedSource(ByteSource& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (offset >= size_) return true;
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset)));
    if (!file_.ReadAt(offset, into, got)) return false;
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), std::uint8_t{0});
    got = into.size();
    return true;
  }

 private:
  ByteSource& file_;
  std::uint64_t size_;
};

// Failures carry no file name: ReadReportFile and ReadReportBytes add it.
struct Reader {
  // Structures that the library cannot follow are taken for the file's end
  // when the file stops inside a sector.
  bool cut = false;
  std::size_t decodedBytes = 0;

  [[noreturn]] static void Fail(engine::ErrorKind kind, const std::string& what) { throw engine::Error(kind, what); }
  engine::ErrorKind Damage() const { return cut ? engine::ErrorKind::kTruncated : engine::ErrorKind::kMalformed; }

  // missing: the kind of failure when the storage lacks the entry.
  std::vector<std::uint8_t> ReadStream(CompoundStorage& storage, const char* entry, engine::ErrorKind missing) const {
    std::unique_ptr<CompoundStream> stream;
    switch (storage.OpenStream(entry, stream)) {
      case CompoundStorage::Open::kOpened: break;
      case CompoundStorage::Open::kUnreadable:
        // An entry listed but not opened: its sector chain loops or runs
        // short of its stated size.
        if (HasEntry(storage, entry)) Fail(Damage(), std::string(entry) + " stream is damaged (sector chain or size)");
        Fail(missing, "no " + std::string(entry) + " stream");
      case CompoundStorage::Open::kOtherType:
        Fail(engine::ErrorKind::kMalformed, std::string(entry) + " is a storage, not a stream");
    }
    const std::uint64_t size = stream->Size();
    if (size > kMaxRawStreamBytes)
      Fail(engine::ErrorKind::kBoundExceeded,
           std::string(entry) + " stream is too large (" + std::to_string(size) + " bytes)");
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(size));
    if (!stream->ReadAll(stored)) Fail(Damage(), std::string(entry) + " stream cannot be read in full");
    return stored;
  }

  // A compound file whose root holds entries, but neither stream nor any
  // subdocument, is some other kind of document. A report that lacks one of
  // them, a subdocument that does, or a root that holds nothing (the
  // library drops the entries it cannot follow) is a damaged report.
  ReportStreams ReadStorage(CompoundStorage& storage, bool root) {
    const bool other = root && !storage.Names().empty() && !HasEntry(storage, compound::kContents) &&
                       !HasEntry(storage, compound::kQESession) && !HoldsSubdocument(storage);
    const engine::ErrorKind missing = other ? engine::ErrorKind::kNotAReportFile : Damage();
    ReportStreams streams;
    auto contents = ReadStream(storage, compound::kContents, missing);
    const ContentsLayout layout = ContentsLayoutOf(contents);
    streams.unmasked = layout == ContentsLayout::kUnmasked;
    if (layout == ContentsLayout::kPlain) {
      streams.plain = true;
      streams.databaseTlv = ReadStream(storage, compound::kDatabaseTlv, Damage());
      if (streams.databaseTlv.size() > Budget())
        Fail(engine::ErrorKind::kBoundExceeded, "Database (TLV) stream is past the file's bound of decoded bytes");
      decodedBytes += streams.databaseTlv.size();
      streams.contents = DecodeStream(StreamKind::PlainContents, contents, Budget());
      decodedBytes += streams.contents.size();
      return streams;
    }
    auto session = ReadStream(storage, compound::kQESession, missing);
    streams.contents = Decode(StreamKind::Contents, contents);
    decodedBytes += streams.contents.size();
    streams.qeSession = Decode(StreamKind::QESession, session);
    decodedBytes += streams.qeSession.size();
    return streams;
  }

  // A file that ends inside a sector is read with its last sector padded:
  // a stream that then does not decode reached into the padding, and is
  // cut.
  std::vector<std::uint8_t> Decode(StreamKind kind, std::span<const std::uint8_t> stored) const {
    try {
      return DecodeStream(kind, stored, Budget());
    } catch (const engine::Error& e) {
      if (!cut || e.kind() == engine::ErrorKind::kBoundExceeded) throw;
      throw engine::Error(engine::ErrorKind::kTruncated, e.what());
    }
  }

  // The code page that the root's summary information states, or 0.
  std::uint16_t CodePage(CompoundStorage& root) const {
    if (!HasEntry(root, compound::kSummaryInformation)) return 0;
    return CodePageOf(ReadStream(root, compound::kSummaryInformation, Damage()));
  }

  std::size_t Budget() const {
    return std::min(kMaxDecodedStreamBytes, kMaxDecodedFileBytes - std::min(decodedBytes, kMaxDecodedFileBytes));
  }

  static void CheckEntryCount(const CompoundStorage& storage) {
    if (storage.Names().size() > kMaxDirectoryEntries)
      Fail(engine::ErrorKind::kBoundExceeded,
           "more than " + std::to_string(kMaxDirectoryEntries) + " directory entries");
  }
};

bool HasSignature(std::span<const std::uint8_t> head) {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

// The compound file in source, whose head has been checked: the same on
// both builds, whatever library opens it. A check of the file's own
// structures before the library opens it goes first here.
ReportFileStreams ReadSource(ByteSource& source, bool cut) {
  Reader reader{cut};
  // Libraries walk the directory recursively: it is bounded first.
  if (const std::span<const std::uint8_t> whole = source.Memory(); !whole.empty()) {
    CheckDirectory(whole);
  } else {
    CheckDirectory(source.Size(), [&source](std::uint64_t at, std::span<std::uint8_t> out) {
      std::size_t got = 0;
      return source.ReadAt(at, out, got) && got == out.size();
    });
  }
  std::string reason;
  std::unique_ptr<CompoundStorage> root = OpenCompoundFile(source, reason);
  if (!root) reader.Fail(reader.Damage(), "not a readable compound file (" + reason + ")");
  reader.CheckEntryCount(*root);

  ReportFileStreams file;
  file.main = reader.ReadStorage(*root, /*root=*/true);
  if (file.main.plain) file.codePage = reader.CodePage(*root);
  for (const std::string& entry : root->Names()) {
    auto number = SubdocumentNumber(entry);
    if (!number) continue;
    if (file.subdocuments.count(*number))
      reader.Fail(engine::ErrorKind::kMalformed, entry + " appears twice");
    if (file.subdocuments.size() == kMaxSubdocuments)
      reader.Fail(engine::ErrorKind::kBoundExceeded, "more than " + std::to_string(kMaxSubdocuments) + " subdocuments");
    try {
      std::unique_ptr<CompoundStorage> storage;
      switch (root->OpenStorage(entry, storage)) {
        case CompoundStorage::Open::kOpened: break;
        case CompoundStorage::Open::kUnreadable: reader.Fail(reader.Damage(), "cannot be read");
        case CompoundStorage::Open::kOtherType: reader.Fail(engine::ErrorKind::kMalformed, "not a storage");
      }
      reader.CheckEntryCount(*storage);
      file.subdocuments.emplace(*number, reader.ReadStorage(*storage, /*root=*/false));
    } catch (const engine::Error& e) {
      throw e.WithContext(entry);
    }
  }
  return file;
}

// The first bytes of the file, up to the sector size field.
struct Head {
  std::uint8_t bytes[compound::kSectorShiftAt + 2] = {};
  std::size_t size = 0;
  std::span<const std::uint8_t> span() const { return {bytes, size}; }
};

Head ReadHead(ByteSource& source) {
  Head head;
  if (!source.ReadAt(0, head.bytes, head.size)) throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
  return head;
}

// The compound file opened as file, whose head holds the signature.
ReportFileStreams ReadOpened(ByteSource* file, const Head& head) {
  const std::uint64_t size = file->Size();
  if (size > kMaxFileBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  const bool cut = EndsInsideASector(head.span(), size);
  const std::uint64_t padded = WholeSectors(head.span(), size);
  if (size > kWholeFileBytes) {
    if (padded == size) return ReadSource(*file, cut);
    PaddedSource whole(*file, padded);
    return ReadSource(whole, cut);
  }
  // The library reads a compound file sector by sector, each a seek and a
  // read: a file of usual size costs less read whole, in one call, and
  // read from memory.
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(padded));
  std::size_t read = 0;
  if (!file->ReadAt(0, {bytes.get(), static_cast<std::size_t>(size)}, read))
    throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
  if (read == size) std::fill(bytes.get() + read, bytes.get() + padded, std::uint8_t{0});
  MemorySource memory({bytes.get(), read == size ? static_cast<std::size_t>(padded) : read});
  ReportFileStreams streams = ReadSource(memory, cut);
  streams.fileBytesHeld = read;
  return streams;
}

// The file at path as the system opens it.
std::unique_ptr<ByteSource> Open(platform::System& system, const std::string& path) {
  platform::FileError error;
  std::unique_ptr<ByteSource> file = system.OpenForReading(path, error);
  if (!file)
    throw engine::Error(engine::ErrorKind::kIo,
                        error.kind == platform::PathFailure::kNotAFile ? "not a regular file" : "cannot be opened");
  return file;
}

ReportFileStreams ReadFile(ByteSource& file) {
  if (file.Size() > kMaxFileBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  const Head head = ReadHead(file);
  if (!HasSignature(head.span())) throw engine::Error(engine::ErrorKind::kNotAReportFile, "not a compound file");
  return ReadOpened(&file, head);
}

ReportFileStreams ReadBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxFileBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  if (!HasSignature(bytes)) throw engine::Error(engine::ErrorKind::kNotAReportFile, "not a compound file");
  const bool cut = EndsInsideASector(bytes, bytes.size());
  const std::uint64_t padded = WholeSectors(bytes, bytes.size());
  if (padded == bytes.size()) {
    MemorySource memory(bytes);
    return ReadSource(memory, cut);
  }
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(padded), 0);
  std::copy(bytes.begin(), bytes.end(), whole.begin());
  MemorySource memory(whole);
  return ReadSource(memory, cut);
}

}  // namespace

bool IsCompoundFile(platform::System& system, const std::string& path) {
  try {
    const std::unique_ptr<ByteSource> file = Open(system, path);
    return HasSignature(ReadHead(*file).span());
  } catch (const engine::Error&) {
    return false;
  }
}

std::optional<ReportFileStreams> ReadReportSourceIfCompound(ByteSource& file, const std::string& name) {
  PrepareCompoundLibrary();
  Head head;
  try {
    head = ReadHead(file);
  } catch (const engine::Error&) {
    return std::nullopt;
  }
  if (!HasSignature(head.span())) return std::nullopt;
  try {
    return ReadOpened(&file, head);
  } catch (const engine::Error& e) {
    throw e.WithContext(name);
  }
}

ReportFileStreams ReadReportFile(platform::System& system, const std::string& path) {
  PrepareCompoundLibrary();
  try {
    const std::unique_ptr<ByteSource> file = Open(system, path);
    return ReadFile(*file);
  } catch (const engine::Error& e) {
    throw e.WithContext(path);
  }
}

ReportFileStreams ReadReportBytes(std::span<const std::uint8_t> bytes, const std::string& name) {
  PrepareCompoundLibrary();
  try {
    return ReadBytes(bytes);
  } catch (const engine::Error& e) {
    throw e.WithContext(name);
  }
}

}  // namespace oskaran::rpt
