#include "engine/rpt/compound_directory.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/rpt_format.h"
#include "util/bytes.h"

namespace oskaran::rpt {
namespace {

using namespace compound;

// The header, sectors and entries below are read whole before their
// integers are.

// The sectors of one file, and its FAT, read as needed.
class Sectors {
 public:
  Sectors(std::uint64_t fileBytes, const ReadAt& read, unsigned shift, const util::LittleEndianCursor& header)
      : read_(read), bytes_(std::size_t{1} << shift), count_(fileBytes / bytes_ - 1) {
    // The FAT's own sectors: the header lists the first, each further
    // sector of the list holds the next ones and, last, the number of the
    // sector after it.
    const std::uint64_t listed = std::min<std::uint64_t>(header.At<std::uint32_t>(kFatSectorsAt), count_);
    for (std::size_t i = 0; i < kHeaderDifatSlots && fat_.size() < listed; ++i)
      fat_.push_back(header.At<std::uint32_t>(kHeaderDifatAt + 4 * i));
    std::vector<std::uint8_t> sector(bytes_);
    const std::size_t perSector = bytes_ / 4 - 1;
    for (std::uint32_t next = header.At<std::uint32_t>(kDifatStartAt);
         fat_.size() < listed && Readable(next);) {
      if (!Read(next, 0, sector)) break;
      const util::LittleEndianCursor list(sector);
      for (std::size_t i = 0; i < perSector && fat_.size() < listed; ++i)
        fat_.push_back(list.At<std::uint32_t>(4 * i));
      next = list.At<std::uint32_t>(4 * perSector);
    }
  }

  std::uint64_t count() const { return count_; }
  std::size_t bytes() const { return bytes_; }
  bool Readable(std::uint32_t sector) const { return sector <= kMaxSector && sector < count_; }

  bool Read(std::uint32_t sector, std::size_t at, std::span<std::uint8_t> out) const {
    return read_((std::uint64_t{sector} + 1) * bytes_ + at, out);
  }

  // The FAT's entry for sector: the sector after it in its chain.
  std::optional<std::uint32_t> Next(std::uint32_t sector) {
    const std::size_t perSector = bytes_ / 4;
    const std::size_t index = sector / perSector;
    if (index >= fat_.size() || !Readable(fat_[index])) return std::nullopt;
    if (cached_ != index) {
      cache_.resize(bytes_);
      if (!Read(fat_[index], 0, cache_)) return std::nullopt;
      cached_ = index;
    }
    return util::LittleEndianCursor(cache_).At<std::uint32_t>(4 * (sector % perSector));
  }

 private:
  const ReadAt& read_;
  std::size_t bytes_;
  std::uint64_t count_;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint8_t> cache_;
  std::size_t cached_ = static_cast<std::size_t>(-1);
};

[[noreturn]] void Refuse(const std::string& why) { throw engine::Error(engine::ErrorKind::kBoundExceeded, why); }

}  // namespace

void CheckDirectory(std::uint64_t fileBytes, const ReadAt& read) {
  std::array<std::uint8_t, kHeaderBytes> header;
  if (fileBytes < kHeaderBytes || !read(0, header)) return;
  const util::LittleEndianCursor head(header);
  const unsigned shift = head.At<std::uint16_t>(kSectorShiftAt);
  if (shift != kSectorShift512 && shift != kSectorShift4096)
    throw engine::Error(engine::ErrorKind::kMalformed, "sectors of 2^" + std::to_string(shift) +
                                                            " bytes, neither 512 nor 4096");
  if (fileBytes < 2 * (std::uint64_t{1} << shift)) return;
  Sectors sectors(fileBytes, read, shift, head);

  // The directory's sectors, up to where its chain leaves the file, turns
  // back or ends.
  std::vector<std::uint32_t> chain;
  std::vector<bool> inChain(sectors.count());
  for (std::optional<std::uint32_t> s = head.At<std::uint32_t>(kDirectoryStartAt);
       s && sectors.Readable(*s) && !inChain[*s]; s = sectors.Next(*s)) {
    inChain[*s] = true;
    chain.push_back(*s);
  }

  // Every entry reached from the root, once, by its left, right and child
  // links, in any order: each carries the storage it counts in and its
  // depth. The root's own siblings count in a storage of their own.
  const std::size_t perSector = sectors.bytes() / kEntryBytes;
  struct Pending {
    std::uint32_t entry;
    std::uint32_t depth;
    std::uint32_t storage;
  };
  std::vector<Pending> pending = {{0, 0, 0}};
  std::vector<std::size_t> inStorage = {0};
  std::vector<bool> reached(chain.size() * perSector);
  std::size_t total = 0;
  std::array<std::uint8_t, kEntryBytes> entry;
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    if (p.entry >= reached.size() || reached[p.entry]) continue;
    reached[p.entry] = true;
    if (!sectors.Read(chain[p.entry / perSector], (p.entry % perSector) * kEntryBytes, entry)) continue;
    const util::LittleEndianCursor fields(entry);
    const std::uint8_t type = fields.At<std::uint8_t>(kEntryTypeAt);
    if (type != kStorageEntry && type != kStreamEntry && type != kRootEntry) continue;  // read as no entry
    if (++total > kMaxEntriesInAll) Refuse("more than " + std::to_string(kMaxEntriesInAll) + " directory entries");
    if (++inStorage[p.storage] > kMaxDirectoryEntries)
      Refuse("more than " + std::to_string(kMaxDirectoryEntries) + " directory entries in one storage");
    if (p.depth > kMaxDirectoryDepth)
      Refuse("directory entries nested more than " + std::to_string(kMaxDirectoryDepth) + " links deep");
    pending.push_back({fields.At<std::uint32_t>(kEntryLeftAt), p.depth + 1, p.storage});
    pending.push_back({fields.At<std::uint32_t>(kEntryRightAt), p.depth + 1, p.storage});
    if (type != kStreamEntry) {
      pending.push_back({fields.At<std::uint32_t>(kEntryChildAt), p.depth + 1,
                         static_cast<std::uint32_t>(inStorage.size())});
      inStorage.push_back(0);
    }
  }
}

void CheckDirectory(std::span<const std::uint8_t> file) {
  CheckDirectory(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > file.size() || file.size() - offset < out.size()) return false;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  });
}

}  // namespace oskaran::rpt
