#include "run/directory_scan.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "audit/report_walk.h"
#include "engine/runtime.h"
#include "platform/platform.h"
#include "run/audit_pool.h"
#include "run/error_reporter.h"
#include "util/ascii.h"
#include "util/ordered_executor.h"

namespace oskaran::run {

namespace {

// The names the scan hands to the report walk.
bool EndsInRpt(const std::string& name) { return name.ends_with(".rpt"); }

// The names that a search of "*.rpt" finds, as Windows matches them: ASCII
// letters in any case. A folder whose only such name is X.RPT is searched
// (no error 15), and the scan then passes over it.
bool MatchesRptPattern(std::string_view name) {
  return name.size() >= 4 && util::EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".rpt");
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + platform::kPathSeparator + name;
}

// The Windows error code that the run log has always shown for why a
// search ended, and for a search of "*.rpt" that matches nothing.
constexpr std::uint32_t kNoMatchCode = 2;  // ERROR_FILE_NOT_FOUND
// The number the log shows for a failed listing: the system's, or the
// Windows code of its kind.
std::uint32_t LoggedCode(const platform::FolderListing& listing) {
  if (listing.code != 0) return listing.code;
  switch (listing.end) {
    case platform::ListingEnd::kNoMore: return 18;  // ERROR_NO_MORE_FILES
    case platform::ListingEnd::kNotFound: return 3;       // ERROR_PATH_NOT_FOUND
    case platform::ListingEnd::kPathTooLong: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case platform::ListingEnd::kAccessDenied: return 5;  // ERROR_ACCESS_DENIED
    case platform::ListingEnd::kOther: break;
  }
  return 59;  // ERROR_UNEXP_NET_ERR
}

audit::ProcessingError SearchError(audit::ErrorNumber number, std::uint32_t code, const std::string& searched) {
  audit::ProcessingError error;
  error.number = number;
  error.systemCode = code;
  error.file = searched;
  return error;
}

// Paths join the directory as given: an empty one gives "/name", in the
// root folder, as it always has.
class Paths {
 public:
  explicit Paths(const RunContext& run) : directory_(StripQuotes(run.commandLine.directory)) {}
  std::string Of(const std::string& relative) const {
    return relative.empty() ? directory_ : directory_ + platform::kPathSeparator + relative;
  }
  // What the run log names a search of a folder's report files by.
  std::string Pattern(const std::string& relative) const { return Of(relative) + platform::kPathSeparator + "*.rpt"; }

 private:
  std::string directory_;
};

// A report file: its name relative to the directory, its path, the names
// of its folder and the folder in use (null: reached by path). False stops
// the walk.
using FileVisit = std::function<bool(const std::string& relative, const std::string& path,
                                     const platform::ListedNames& folder,
                                     const std::shared_ptr<const platform::Folder>& in)>;
// A subfolder that cannot be searched, or a listing that ended badly.
using ErrorVisit = std::function<void(const audit::ProcessingError&)>;

// The report files of tree in the scan's order: a folder's own, then those
// of its subfolders. A subfolder that could not be listed is one error
// (16), a listing that ended badly one error (14) after the folder's
// files; the directory's own listing that could not begin the scan
// reports itself. False when stopped.
//
// Each folder walked is in use (platform::System::UseFolder) while its
// files are visited, opened from its parent by name while the parent is
// still in use: only the last kUsed of the way down stay so, so that a
// deep tree takes few descriptors.
bool WalkTree(RunContext& run, const DirectoryTree& tree, const FileVisit& onFile, const ErrorVisit& onError) {
  const Paths paths(run);
  constexpr std::size_t kUsed = 8;
  // The way down to the folder walked: each folder's place in the tree,
  // and the folder in use (null once let go of).
  std::vector<std::pair<std::size_t, std::shared_ptr<const platform::Folder>>> way;
  for (std::size_t at = 0; at < tree.folders.size(); ++at) {
    const ListedFolder& folder = tree.folders[at];
    const platform::FolderListing& listing = folder.listing;
    if (!listing.begun) {
      if (!folder.relative.empty())
        onError(SearchError(audit::ErrorNumber::kFolderNotSearched, LoggedCode(listing), paths.Of(folder.relative)));
      continue;
    }
    while (!way.empty() && way.back().first != folder.parent) way.pop_back();
    const platform::Folder* parent = way.empty() ? nullptr : way.back().second.get();
    way.emplace_back(at, run.system.UseFolder(parent, folder.name, paths.Of(folder.relative)));
    if (way.size() > kUsed) way[way.size() - 1 - kUsed].second.reset();
    const std::shared_ptr<const platform::Folder>& in = way.back().second;
    const platform::ListedNames names(listing);
    for (const platform::FolderEntry& entry : listing.entries) {
      platform::StopIfInterrupted(run.system);
      if (!EndsInRpt(entry.name)) continue;
      const std::string relative = Join(folder.relative, entry.name);
      if (!onFile(relative, paths.Of(relative), names, in)) return false;
    }
    if (listing.end != platform::ListingEnd::kNoMore)
      onError(SearchError(audit::ErrorNumber::kSearchEndedBadly, LoggedCode(listing),
                          paths.Pattern(folder.relative)));
  }
  return true;
}

// Adds the files at paths to files by their index, passing over those
// that have none. A folder of thousands of reports would otherwise wait on
// one system call after another before its first report is read: the
// run's worker threads and its own share them, a run of paths at a time.
void AddIndexes(platform::System& system, util::Executor& executor, std::vector<std::string>& paths,
                InputFiles& files) {
  constexpr std::size_t kRun = 64;
  using Found = std::vector<std::pair<std::uint64_t, std::size_t>>;  // index, in paths
  util::InOrder<Found>::Options options;
  options.parallel = 4;
  options.callerRuns = true;
  util::InOrder<Found> lookups(executor, options);
  for (std::size_t begin = 0; begin < paths.size(); begin += kRun)
    lookups.Push([&system, &paths, begin](unsigned) {
      Found found;
      for (std::size_t i = begin; i < std::min(paths.size(), begin + kRun); ++i) {
        std::uint64_t index = 0;
        if (system.IndexOf(paths[i], index)) found.emplace_back(index, i);
      }
      return found;
    });
  while (lookups.size() != 0)
    for (const auto& [index, at] : lookups.Pop()) files.emplace(index, std::move(paths[at]));
}

// The engines that the run may read its reports with, in the order it tries
// them: the runtime, or the engine of files beside it (/ENGINE:NATIVE), or
// by default the runtime and then, when it cannot be created, the engine
// of files.
std::vector<engine::Provider*> RunEngines(RunContext& run) {
  engine::Provider* native = run.engines.NativeEngine();
  switch (run.commandLine.engine) {
    case EngineChoice::kRuntime: return {&run.engines};
    case EngineChoice::kNative: return {native ? native : &run.engines};
    case EngineChoice::kDefault: break;
  }
  if (!native) return {&run.engines};
  return {&run.engines, native};
}

}  // namespace

std::string StripQuotes(const std::string& text) {
  std::string result = text;
  if (!result.empty() && result.back() == '"') result.pop_back();
  if (!result.empty() && result.front() == '"') result.erase(0, 1);
  return result;
}

DirectoryTree ListDirectory(RunContext& run) {
  const Paths paths(run);
  DirectoryTree tree;
  platform::ListedIn top = run.system.ListFolderIn(nullptr, "", paths.Of(""));
  tree.folders.push_back({"", std::move(top.listing), "", ListedFolder::kNoParent});
  if (!run.commandLine.recurse || !tree.folders.front().listing.begun) return tree;
  std::set<platform::FileId> seen;
  platform::FileId topId;
  if (run.system.IdentityOf(paths.Of(""), topId)) seen.insert(topId);
  // The folders from the top down to the one listed last, each held where
  // the system holds folders: a folder is then listed from its parent, by
  // name. Only the last kHeld keep theirs, so that a deep tree takes few
  // descriptors; a folder whose parent has let go is listed by path.
  constexpr std::size_t kHeld = 32;
  std::vector<std::unique_ptr<platform::Folder>> chain;
  chain.push_back(std::move(top.held));
  // Folders still to list, the next one last; parent: its parent's place
  // in chain.
  struct Pending {
    std::string relative;
    std::string name;
    std::size_t parent;
    std::size_t at;  // its parent's place in the tree
  };
  std::vector<Pending> pending;
  for (std::size_t current = 0;;) {
    std::vector<Pending> below;
    const ListedFolder& folder = tree.folders[current];
    const platform::Folder* here = chain.back().get();
    for (const platform::FolderEntry& entry : folder.listing.entries) {
      platform::StopIfInterrupted(run.system);
      if (!entry.folder || entry.name == "." || entry.name == "..") continue;
      std::string relative = Join(folder.relative, entry.name);
      platform::FileId id;
      if (run.system.IdentityIn(here, entry.name, paths.Of(relative), id) && !seen.insert(id).second) continue;
      below.push_back({std::move(relative), entry.name, chain.size() - 1, current});
    }
    pending.insert(pending.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    if (pending.empty()) return tree;
    Pending next = std::move(pending.back());
    pending.pop_back();
    // Depth first: the folders below the next one's parent are done.
    chain.resize(next.parent + 1);
    platform::ListedIn listed = run.system.ListFolderIn(chain.back().get(), next.name, paths.Of(next.relative));
    tree.folders.push_back({std::move(next.relative), std::move(listed.listing), std::move(next.name), next.at});
    chain.push_back(std::move(listed.held));
    if (chain.size() > kHeld) chain[chain.size() - 1 - kHeld].reset();
    current = tree.folders.size() - 1;
  }
}

InputFiles ScanInputs(RunContext& run, const DirectoryTree& tree) {
  InputFiles inputs;
  // Looked up a batch at a time, so that what waits stays small however
  // many files the tree holds.
  constexpr std::size_t kBatch = 4096;
  // The folders in use that the batch's files are in, kept until they are
  // looked up: a batch is looked up early rather than hold many.
  constexpr std::size_t kFolders = 8;
  std::vector<std::string> batch;
  std::vector<std::shared_ptr<const platform::Folder>> folders;
  const auto lookUp = [&] {
    AddIndexes(run.system, *run.executor, batch, inputs);
    batch.clear();
    folders.clear();
  };
  const std::vector<engine::Provider*> engines = RunEngines(run);
  WalkTree(
      run, tree,
      [&](const std::string&, const std::string& path, const platform::ListedNames& folder,
          const std::shared_ptr<const platform::Folder>& in) {
        if (in && (folders.empty() || folders.back() != in)) {
          if (folders.size() >= kFolders) lookUp();
          folders.push_back(in);
        }
        for (const engine::Provider* provider : engines)
          for (std::string& read : provider->FilesRead(path, &folder)) batch.push_back(std::move(read));
        if (batch.size() >= kBatch) lookUp();
        return true;
      },
      [](const audit::ProcessingError&) {});  // the scan itself reports them
  lookUp();
  return inputs;
}

// Pattern and paths are kept whole however long they get: a cut could make
// them name another file or folder. The system or the engine then refuses
// what it cannot reach.
bool pScanDirectory(RunContext& run, const DirectoryTree& tree) {
  engine::Runtime runtime;
  // Made once the engine has started, where it serves several workers.
  std::optional<AuditPool> pool;
  // Once the run log has failed the run has too: auditing more is lost work.
  const FileVisit onFile = [&](const std::string& relative, const std::string& path,
                               const platform::ListedNames& folder,
                               const std::shared_ptr<const platform::Folder>& in) {
    if (pool) return pool->File(relative, path, &folder, in);
    if (run.log.failed()) return false;
    audit::pProcessReport(runtime.application, relative, path, run.events);
    return true;
  };
  const ErrorVisit onError = [&](const audit::ProcessingError& error) {
    if (pool)
      pool->WalkError(error);
    else
      ErrorReporter(run, error);
  };

  // The directory's own listing: one that could not begin, or that found
  // nothing a search of "*.rpt" finds, ends the run, unless a whole tree
  // may hold its reports below a folder of none.
  const platform::FolderListing& top = tree.folders.front().listing;
  const std::string pattern = Paths(run).Pattern("");
  if (!top.begun) ErrorReporter(run, SearchError(audit::ErrorNumber::kSearchNotStarted, LoggedCode(top), pattern));
  const bool anyMatch = std::any_of(top.entries.begin(), top.entries.end(),
                                    [](const platform::FolderEntry& entry) { return MatchesRptPattern(entry.name); });
  if (!anyMatch && !run.commandLine.recurse) {
    audit::ProcessingError error = SearchError(audit::ErrorNumber::kSearchNotStarted, kNoMatchCode, pattern);
    const bool subfolders = std::any_of(top.entries.begin(), top.entries.end(), [](const platform::FolderEntry& e) {
      return e.folder && e.name != "." && e.name != "..";
    });
    if (subfolders) error.reason = "the folder has no report file of its own but has subfolders: /RECURSE audits them";
    ErrorReporter(run, error);
  }

  const std::vector<engine::Provider*> engines = RunEngines(run);
  engine::Provider* serving = engines.front();
  engine::StartStatus started = engine::pStartRDC(*serving, runtime);
  if (started == engine::StartStatus::kNotCreated && engines.size() > 1) {
    serving = engines[1];
    run.console.PrintReadingNatively();
    started = engine::pStartRDC(*serving, runtime);
  }
  switch (started) {
    case engine::StartStatus::kStarted: break;
    case engine::StartStatus::kComRefused: ErrorReporter(run, audit::ErrorNumber::kComNotInitialized); break;
    case engine::StartStatus::kNotCreated: ErrorReporter(run, audit::ErrorNumber::kEngineNotCreated); return false;
  }

  try {
    run.events.On(audit::ReportsBegun{});
    AuditPool::Bounds bounds = AuditPool::For(*serving);
    // /JOBS: sets how many, for an engine that can serve workers at all.
    if (run.commandLine.jobs && bounds.workers != 0) bounds = AuditPool::WithWorkers(*run.commandLine.jobs);
    if (bounds.workers != 0) {
      pool.emplace(run, *serving, bounds);
      if (!pool->started()) pool.reset();
    }
    WalkTree(run, tree, onFile, onError);
    if (pool) {
      pool->Finish();
      pool.reset();
    }
  } catch (const platform::Interrupted&) {
    // The runtime is let go of, without waiting, before the run ends; the
    // walks under way are left to end on their own.
    pool.reset();
    engine::pStopRDC(run.system, runtime);
    throw;
  }

  if (!engine::pStopRDC(run.system, runtime)) ErrorReporter(run, audit::ErrorNumber::kEngineNotStopped);
  return true;
}

}  // namespace oskaran::run
