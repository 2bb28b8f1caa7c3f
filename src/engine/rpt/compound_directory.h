// The directory of a compound file, checked before any library walks it.
// A directory is a tree of entries linked by entry number (each storage's
// entries a binary tree of left and right links, and a child link from the
// storage to it). Compound file libraries walk it recursively and insert
// each entry into its storage's list in order, so a deep tree exhausts the
// stack and a wide storage costs time quadratic in its entries, in a file
// of a few megabytes. CheckDirectory reads the header, the directory's
// sector chain and the entries reached from the root, iteratively, and
// refuses, with engine::Error (kBoundExceeded):
// - more than kMaxDirectoryEntries entries in one storage (compound_file.h);
// - more than kMaxEntriesInAll entries reached in all;
// - an entry more than kMaxDirectoryDepth links (left, right or child) from
//   the root: the depth a recursive walk reaches.
// A sector size other than 512 or 4096 bytes is refused as malformed. Any
// other damage (a cut file, a chain that leaves the file or turns back, an
// entry of no known type) ends the check where a library's walk ends too,
// and is left for the reader to report. It reads through a callback, so it
// serves whichever library reads the file afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/rpt/compound_file.h"

namespace oskaran::rpt {

// Real reports hold a few entries per subreport: a designer's file with
// the most subreports the reader takes (compound_file.h) stays well below.
inline constexpr std::size_t kMaxEntriesInAll = 16384;
// The designer writes each storage's tree balanced, a few dozen links deep
// at most; libgsf writes a storage's entries as one chain of right links,
// as deep as the storage is wide. Walked recursively by libgsf, this depth
// takes about 1.3 MiB of stack under AddressSanitizer (threads have 8).
inline constexpr std::size_t kMaxDirectoryDepth = kMaxDirectoryEntries + 64;

// Fills out with the bytes at offset; false when the file ends first or
// cannot be read there.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

// Throws engine::Error when the directory of the compound file of
// fileBytes bytes, read through read, is past a bound above.
void CheckDirectory(std::uint64_t fileBytes, const ReadAt& read);
void CheckDirectory(std::span<const std::uint8_t> file);

}  // namespace oskaran::rpt
