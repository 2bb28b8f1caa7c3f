// Lists the run's directory once (with /RECURSE, every folder below it),
// starts the engine once that listing has found a first report file, hands
// each file whose name ends exactly in ".rpt" to the report walk, and stops
// the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/run_context.h"

namespace oskaran::run {

// Drops one trailing double quote, then one leading one: what the command
// line leaves of a value typed in quotes.
std::string StripQuotes(const std::string& text);

// A folder the scan goes through, relative to the directory ("" for the
// directory itself), with its listing; its name in its parent, and where
// that is in the tree (none for the directory).
struct ListedFolder {
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
  std::string relative;
  platform::FolderListing listing;
  std::string name;
  std::size_t parent = kNoParent;
};

// The run's directory as the system listed it, each folder once, in the
// order the scan goes through them: a folder, then each of its subfolders
// in its listing's order, depth first. A folder reached twice (through a
// link) is there once; nothing is listed below one that could not be.
struct DirectoryTree {
  std::vector<ListedFolder> folders;
};

DirectoryTree ListDirectory(RunContext& run);

// The files that the scan of tree would have the engine read (each report
// file and the files read with it), by their index (platform::IndexOf),
// each looked up once. The run log and the outputs must be none of them:
// one that shares an index with some is then compared whole
// (platform::IdentityOf) with those alone.
using InputFiles = std::multimap<std::uint64_t, std::string>;
InputFiles ScanInputs(RunContext& run, const DirectoryTree& tree);

// False when the engine could not be started, true after the last file. A
// search that cannot start ends the run (error 15) and does not return.
bool pScanDirectory(RunContext& run, const DirectoryTree& tree);

}  // namespace oskaran::run
