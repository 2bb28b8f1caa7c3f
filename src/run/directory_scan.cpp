#include "run/directory_scan.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "audit/report_walk.h"
#include "engine/runtime.h"
#include "platform/platform.h"
#include "run/audit_pool.h"
#include "run/error_reporter.h"
#include "util/ordered_executor.h"

namespace oskaran::run {

namespace {

bool EndsInRpt(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".rpt") == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + platform::kPathSeparator + name;
}

audit::ProcessingError SearchError(audit::ErrorNumber number, std::uint32_t code, const std::string& searched) {
  audit::ProcessingError error;
  error.number = number;
  error.systemCode = code;
  error.file = searched;
  return error;
}

// The report files of a folder and, with /RECURSE, of every folder below
// it: a folder's own files in the search's order, then each of its
// subfolders in that order, depth first. A folder reached twice (through a
// link) is passed over the second time. Names are relative to the
// directory.
class FolderWalk {
 public:
  // A report file: its name relative to the directory, and its path. False
  // stops the walk.
  using FileVisit = std::function<bool(const std::string& relative, const std::string& path)>;
  // A subfolder that cannot be searched whole, and why.
  using ErrorVisit = std::function<void(const audit::ProcessingError&)>;

  FolderWalk(RunContext& run, FileVisit onFile, ErrorVisit onError)
      : run_(run),
        directory_(StripQuotes(run.commandLine.directory)),
        onFile_(std::move(onFile)),
        onError_(std::move(onError)) {}

  // The files of the search begun on the directory itself (entry its
  // first), then, with /RECURSE, the subfolders. False when stopped.
  bool Walk(platform::FileSearchHandle search, platform::FindData entry) {
    if (search && !Files(std::move(search), entry, "")) return false;
    if (!run_.commandLine.recurse) return true;
    platform::FileId top;
    if (run_.system.IdentityOf(directory_, top)) seen_.insert(top);
    // Folders still to walk, the next one last.
    std::vector<std::string> pending;
    std::string folder;
    do {
      if (!pending.empty()) {
        folder = std::move(pending.back());
        pending.pop_back();
        bool searched = true;
        if (!FolderFiles(folder, searched)) return false;
        if (!searched) continue;  // one error for the folder, and nothing below it
      }
      std::vector<std::string> below = Subfolders(folder);
      pending.insert(pending.end(), below.rbegin(), below.rend());
    } while (!pending.empty());
    return true;
  }

  std::string Pattern(const std::string& folder) const { return Path(folder) + platform::kPathSeparator + "*.rpt"; }

 private:
  // The report files of a subfolder; one without any is no error, one
  // that cannot be searched is (searched false).
  bool FolderFiles(const std::string& folder, bool& searched) {
    std::uint32_t code = 0;
    platform::FindData first;
    platform::FileSearchHandle files = run_.system.FindFirst(Pattern(folder), first, code);
    if (!files && code != platform::kERROR_FILE_NOT_FOUND) {
      searched = false;
      onError_(SearchError(audit::ErrorNumber::kFolderNotSearched, code, Path(folder)));
    }
    return !files || Files(std::move(files), first, folder);
  }

  // Paths join the directory as given: an empty one gives "/name", in the
  // root folder, as it always has.
  std::string Path(const std::string& relative) const {
    return relative.empty() ? directory_ : directory_ + platform::kPathSeparator + relative;
  }

  // A search that ends with another code than the normal end's is error
  // 14, once its files are done.
  bool Files(platform::FileSearchHandle search, platform::FindData entry, const std::string& folder) {
    std::uint32_t code = 0;
    do {
      platform::StopIfInterrupted(run_.system);
      if (!EndsInRpt(entry.fileName)) continue;
      const std::string relative = Join(folder, entry.fileName);
      if (!onFile_(relative, Path(relative))) return false;
    } while (run_.system.FindNext(*search, entry, code));
    search.reset();
    if (code != platform::kERROR_NO_MORE_FILES)
      onError_(SearchError(audit::ErrorNumber::kSearchEndedBadly, code, Pattern(folder)));
    return true;
  }

  // The folders directly in folder not walked yet, in the search's order.
  std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::string> found;
    platform::FindData entry;
    std::uint32_t code = 0;
    platform::FileSearchHandle search =
        run_.system.FindFirst(Path(folder) + platform::kPathSeparator + "*", entry, code);
    if (!search) {
      if (code != platform::kERROR_FILE_NOT_FOUND)
        onError_(SearchError(audit::ErrorNumber::kFolderNotSearched, code, Path(folder)));
      return found;
    }
    do {
      platform::StopIfInterrupted(run_.system);
      if (!entry.directory || entry.fileName == "." || entry.fileName == "..") continue;
      const std::string relative = Join(folder, entry.fileName);
      platform::FileId id;
      if (run_.system.IdentityOf(Path(relative), id) && !seen_.insert(id).second) continue;
      found.push_back(relative);
    } while (run_.system.FindNext(*search, entry, code));
    if (code != platform::kERROR_NO_MORE_FILES)
      onError_(SearchError(audit::ErrorNumber::kSearchEndedBadly, code, Path(folder)));
    return found;
  }

  RunContext& run_;
  const std::string directory_;
  FileVisit onFile_;
  ErrorVisit onError_;
  std::set<platform::FileId> seen_;
};

// Adds the identities of the files at paths to ids, passing over those
// that have none. A folder of thousands of reports would otherwise wait on
// one system call after another before its first report is read: the
// run's worker threads and its own share them, a run of paths at a time.
void AddIdentities(platform::System& system, util::Executor& executor, const std::vector<std::string>& paths,
                   std::set<platform::FileId>& ids) {
  constexpr std::size_t kRun = 64;
  util::InOrder<std::vector<platform::FileId>>::Options options;
  options.parallel = 4;
  options.callerRuns = true;
  util::InOrder<std::vector<platform::FileId>> lookups(executor, options);
  for (std::size_t begin = 0; begin < paths.size(); begin += kRun)
    lookups.Push([&system, &paths, begin](unsigned) {
      std::vector<platform::FileId> found;
      for (std::size_t i = begin; i < std::min(paths.size(), begin + kRun); ++i) {
        platform::FileId id;
        if (system.IdentityOf(paths[i], id)) found.push_back(id);
      }
      return found;
    });
  while (lookups.size() != 0) {
    const std::vector<platform::FileId> found = lookups.Pop();
    ids.insert(found.begin(), found.end());
  }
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

std::set<platform::FileId> ScanInputs(RunContext& run) {
  std::set<platform::FileId> inputs;
  // Looked up a batch at a time, so that what waits stays small however
  // many files the tree holds.
  constexpr std::size_t kBatch = 4096;
  std::vector<std::string> batch;
  FolderWalk walk(
      run,
      [&](const std::string&, const std::string& path) {
        for (const engine::Provider* engines : RunEngines(run))
          for (std::string& read : engines->FilesRead(path)) batch.push_back(std::move(read));
        if (batch.size() >= kBatch) {
          AddIdentities(run.system, *run.executor, batch, inputs);
          batch.clear();
        }
        return true;
      },
      [](const audit::ProcessingError&) {});  // the scan itself reports them
  platform::FindData entry;
  std::uint32_t code = 0;
  platform::FileSearchHandle search = run.system.FindFirst(walk.Pattern(""), entry, code);
  if (!search && !run.commandLine.recurse) return inputs;  // the scan itself reports it
  walk.Walk(std::move(search), entry);
  AddIdentities(run.system, *run.executor, batch, inputs);
  return inputs;
}

// Pattern and paths are kept whole however long they get: a cut could make
// them name another file or folder. The search or the engine then refuses
// what the system cannot reach.
bool pScanDirectory(RunContext& run) {
  engine::Runtime runtime;
  // Made once the engine has started, where it serves several workers.
  std::optional<AuditPool> pool;
  // Once the run log has failed the run has too: auditing more is lost work.
  FolderWalk walk(
      run,
      [&](const std::string& relative, const std::string& path) {
        if (pool) return pool->File(relative, path);
        if (run.log.failed()) return false;
        audit::pProcessReport(runtime.application, relative, path, run.events);
        return true;
      },
      [&](const audit::ProcessingError& error) {
        if (pool)
          pool->WalkError(error);
        else
          ErrorReporter(run, error);
      });
  const std::string pattern = walk.Pattern("");

  platform::FindData entry;
  std::uint32_t searchError = 0;
  platform::FileSearchHandle search = run.system.FindFirst(pattern, entry, searchError);
  // A whole tree may hold its reports below a folder of none.
  const bool noneHere = !search && searchError == platform::kERROR_FILE_NOT_FOUND && run.commandLine.recurse;
  if (!search && !noneHere)
    ErrorReporter(run, SearchError(audit::ErrorNumber::kSearchNotStarted, searchError, pattern));

  const std::vector<engine::Provider*> engines = RunEngines(run);
  engine::Provider* serving = engines.front();
  engine::StartStatus started = engine::pStartRDC(run.system, *serving, runtime);
  if (started == engine::StartStatus::kNotCreated && engines.size() > 1) {
    serving = engines[1];
    run.console.PrintReadingNatively();
    started = engine::pStartRDC(run.system, *serving, runtime);
  }
  switch (started) {
    case engine::StartStatus::kStarted: break;
    case engine::StartStatus::kComRefused: ErrorReporter(run, audit::ErrorNumber::kComNotInitialized); break;
    case engine::StartStatus::kNotCreated: ErrorReporter(run, audit::ErrorNumber::kEngineNotCreated); return false;
  }

  try {
    run.events.ReportsBegun();
    AuditPool::Bounds bounds = AuditPool::For(*serving);
    // /JOBS: sets how many, for an engine that can serve workers at all.
    if (run.commandLine.jobs && bounds.workers != 0) bounds = AuditPool::WithWorkers(*run.commandLine.jobs);
    if (bounds.workers != 0) {
      pool.emplace(run, *serving, bounds);
      if (!pool->started()) pool.reset();
    }
    walk.Walk(std::move(search), entry);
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
