#include "run/audit_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "audit/file_events.h"
#include "audit/report_walk.h"
#include "engine/runtime.h"
#include "platform/memory_limit.h"
#include "run/error_reporter.h"
#include "run/memory_admission.h"
#include "util/ordered_executor.h"

namespace oskaran::run {

namespace {

// What the run's thread hands over in its turn: a file's walk, or an error
// of the folder walk.
struct Item {
  bool file = true;
  // An error's own copy of what its texts view.
  audit::ProcessingError error;
  std::string errorFile;
  std::string errorReason;

  std::unique_ptr<audit::FileEvents> events;
  std::exception_ptr failure;  // what escaped the walk
  std::optional<std::uint64_t> held;  // what the walk told it held
  std::size_t application = 0;  // the one that walked it
};

}  // namespace

// Each walk holds a share of the pool, so that one left to end on its own
// (the run was interrupted) frees what it uses; walks use nothing of the
// run's but an application and what the pool keeps for them.
class AuditPool::Impl : public std::enable_shared_from_this<AuditPool::Impl> {
 public:
  // Under a memory limit, the walks under way hold a quarter of what it
  // leaves once the workers have started: the rest is for what the
  // allocator keeps besides, the events waiting and the outputs.
  static std::optional<std::uint64_t> Ceiling() {
    const std::optional<std::uint64_t> left = platform::MemoryLeft();
    if (!left) return std::nullopt;
    return *left / 4;
  }

  Impl(RunContext& run, engine::Provider& engines, Bounds bounds)
      : run_(run),
        engines_(engines),
        bounds_(bounds),
        detail_(run.events.WantsDetail()),
        whereUsed_(run.events.WantsWhereUsed()),
        fileBounds_(run.events.Bounds()),
        admission_(bounds.bytes, Ceiling()) {
    bounds_.files = std::max(bounds_.files, bounds_.workers);
    if (!run.executor || run.executor->threads() == 0) return;
    const unsigned workers = std::min(bounds_.workers, run.executor->threads());
    for (unsigned i = 0; i < workers; ++i) {
      engine::Handle application;
      try {
        if (engines.CreateWorkerDispatch(engine::kRuntimeProgId, application) >= 0 && application)
          applications_.push_back(std::move(application));
      } catch (const std::exception&) {
      }
    }
    if (applications_.empty()) return;
    for (std::size_t i = 0; i < applications_.size(); ++i) free_.push_back(i);
    spent_.resize(applications_.size());
    // Files begin in order, as many at once as there are applications, and
    // only where the memory they are expected to hold leaves room.
    Walks::Options options;
    options.parallel = static_cast<unsigned>(applications_.size());
    options.gate = [this](std::span<const std::uint64_t> underWay, std::uint64_t bytes, bool oldest) {
      return admission_.Admits(underWay, bytes, oldest);
    };
    options.ended = [this](const std::optional<std::unique_ptr<Item>>& item, std::uint64_t bytes) {
      admission_.Ended(bytes, item && *item ? (*item)->held : std::nullopt);
    };
    walks_.emplace(*run.executor, std::move(options));
  }

  // Drops what was not handed over and waits for the walks under way,
  // unless the run was interrupted: then they end on their own.
  void Stop() {
    if (!walks_) return;
    if (run_.system.Interruption() != 0) walks_->Abandon();
    walks_.reset();
  }

  bool started() const { return walks_.has_value(); }

  bool File(const std::string& relative, const std::string& path, const platform::ListedNames* folder,
            std::shared_ptr<const platform::Folder> in) {
    if (stopped_) return false;
    std::uint64_t bytes = 0;
    try {
      bytes = FileBytes(path, folder);
    } catch (const std::exception&) {
      // Unmeasured (out of memory): counted as nothing.
    }
    // The folder is let go of once the file is walked, not when it is
    // handed over: few are held however many files wait.
    walks_->Push(
        [self = shared_from_this(), relative, path, in = std::move(in)](unsigned) mutable {
          std::unique_ptr<Item> item = self->Walk(relative, path);
          in.reset();
          return item;
        },
        bytes);
    Bound();
    return !stopped_;
  }

  void WalkError(const audit::ProcessingError& error) {
    if (stopped_) return;
    auto item = std::make_unique<Item>();
    item->file = false;
    item->errorFile = error.file;
    item->errorReason = error.reason;
    item->error = error;
    item->error.file = item->errorFile;
    item->error.reason = item->errorReason;
    walks_->PushDone(std::move(item));
    Bound();
  }

  bool Finish() {
    while (!stopped_ && HandOverOldest()) {
    }
    return !stopped_;
  }

 private:
  using Walks = util::InOrder<std::unique_ptr<Item>>;

  // At most bounds_.files given and not handed over.
  void Bound() {
    while (!stopped_ && walks_->size() > bounds_.files) HandOverOldest();
  }

  // Waits for the oldest item and hands it to the run's listeners; false
  // when there is none.
  bool HandOverOldest() {
    if (walks_->size() == 0) return false;
    // A run asked to stop waits for no walk.
    std::unique_ptr<Item> item = walks_->Pop([this] { platform::StopIfInterrupted(run_.system); });
    if (!item->file) {
      ErrorReporter(run_, item->error);
      return true;
    }
    if (run_.log.failed()) {
      GiveUp();
      return false;
    }
    if (item->failure) std::rethrow_exception(item->failure);
    // The file's lines all end now: one write for them.
    struct Hold {
      outputs::LogStream& log;
      explicit Hold(outputs::LogStream& held) : log(held) { log.HoldFlushes(); }
      ~Hold() { log.EndHold(); }
    } hold(run_.log);
    item->events->Replay(run_.events);
    // Given back to the application's walks, to be freed on a worker:
    // freed here, they would contend with it for its heap.
    std::lock_guard lock(mutex_);
    spent_[item->application].push_back(std::move(item->events));
    return true;
  }

  // Nothing more is walked or handed over.
  void GiveUp() {
    stopped_ = true;
    walks_.reset();
  }

  // The bytes of the files the engine reads for the report, measured on
  // the run's thread as each file is given.
  std::uint64_t FileBytes(const std::string& path, const platform::ListedNames* folder) const {
    std::uint64_t total = 0;
    for (const std::string& file : engines_.FilesRead(path, folder)) {
      std::uint64_t size = 0;
      if (run_.system.SizeOf(file, size)) total += size;
    }
    return total;
  }

  // On a worker: walks the file with a free application into its events.
  std::unique_ptr<Item> Walk(const std::string& relative, const std::string& path) {
    std::size_t application;
    std::vector<std::unique_ptr<audit::FileEvents>> spent;
    {
      std::lock_guard lock(mutex_);
      application = free_.back();
      free_.pop_back();
      spent.swap(spent_[application]);
    }
    spent.clear();
    auto item = std::make_unique<Item>();
    item->application = application;
    try {
      auto events = std::make_unique<audit::FileEvents>(detail_, fileBounds_, whereUsed_);
      item->held = audit::pProcessReport(applications_[application], relative, path, *events).held;
      item->events = std::move(events);
    } catch (...) {
      item->failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    free_.push_back(application);
    return item;
  }

  RunContext& run_;
  engine::Provider& engines_;
  Bounds bounds_;
  const bool detail_;
  const bool whereUsed_;
  const std::vector<audit::FileBound> fileBounds_;  // what the listeners refuse of a file
  bool stopped_ = false;  // the run's thread alone
  MemoryAdmission admission_;  // under the walks' own lock

  std::mutex mutex_;  // free_ and spent_
  std::vector<engine::Handle> applications_;  // each used by one walk at a time
  std::vector<std::size_t> free_;              // the applications no walk uses
  // For each application, the events of its files handed over, to free.
  std::vector<std::vector<std::unique_ptr<audit::FileEvents>>> spent_;
  std::optional<Walks> walks_;  // last: gone before what its walks use
};

AuditPool::AuditPool(RunContext& run, engine::Provider& engines, Bounds bounds)
    : impl_(std::make_shared<Impl>(run, engines, bounds)) {}
AuditPool::~AuditPool() { impl_->Stop(); }
bool AuditPool::started() const { return impl_->started(); }
bool AuditPool::File(const std::string& relative, const std::string& path, const platform::ListedNames* folder,
                     std::shared_ptr<const platform::Folder> in) {
  return impl_->File(relative, path, folder, std::move(in));
}
void AuditPool::WalkError(const audit::ProcessingError& error) { impl_->WalkError(error); }
bool AuditPool::Finish() { return impl_->Finish(); }

AuditPool::Bounds AuditPool::For(const engine::Provider& engines) { return WithWorkers(engines.AuditWorkers()); }

AuditPool::Bounds AuditPool::WithWorkers(unsigned workers) {
  Bounds bounds;
  bounds.workers = workers;
  // Files are handed over in order: while the run's thread waits for one
  // that takes long, the workers go on with those after it, as long as
  // there are some. Four per worker left them idle about a twentieth of
  // the time over a folder of dumps; what a file waiting holds is its
  // events alone.
  bounds.files = 8 * std::max(1u, workers);
  return bounds;
}

}  // namespace oskaran::run
