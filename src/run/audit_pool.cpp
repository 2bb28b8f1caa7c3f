#include "run/audit_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audit/file_events.h"
#include "audit/report_walk.h"
#include "engine/runtime.h"
#include "run/error_reporter.h"

namespace oskaran::run {

namespace {

// A file to walk, or an error of the folder walk to report in its turn.
struct Item {
  bool file = true;
  std::string relative;
  std::string path;
  // An error's own copy of what its texts view.
  audit::ProcessingError error;
  std::string errorFile;
  std::string errorReason;

  bool started = false;  // a worker has it
  bool sized = false;
  bool done = false;
  std::uintmax_t bytes = 0;
  std::unique_ptr<audit::FileEvents> events;
  std::exception_ptr failure;  // what escaped the walk
};

}  // namespace

class AuditPool::Impl {
 public:
  Impl(RunContext& run, engine::Provider& engines, Bounds bounds)
      : run_(run), engines_(engines), bounds_(bounds), detail_(run.events.WantsDetail()) {
    bounds_.files = std::max(bounds_.files, bounds_.workers);
    std::vector<engine::Handle> applications;
    for (unsigned i = 0; i < bounds_.workers; ++i) {
      engine::Handle application;
      try {
        if (engines.CreateWorkerDispatch(engine::kRuntimeProgId, application) >= 0 && application)
          applications.push_back(std::move(application));
      } catch (const std::exception&) {
      }
    }
    try {
      for (engine::Handle& application : applications)
        workers_.emplace_back([this, application = std::move(application)]() mutable { Work(std::move(application)); });
    } catch (const std::system_error&) {
      // Fewer workers: those that started serve.
    }
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  bool started() const { return !workers_.empty(); }

  bool File(const std::string& relative, const std::string& path) {
    auto item = std::make_shared<Item>();
    item->relative = relative;
    item->path = path;
    Add(std::move(item));
    return !stopped_;
  }

  void WalkError(const audit::ProcessingError& error) {
    auto item = std::make_shared<Item>();
    item->file = false;
    item->errorFile = error.file;
    item->errorReason = error.reason;
    item->error = error;
    item->error.file = item->errorFile;
    item->error.reason = item->errorReason;
    item->done = true;
    Add(std::move(item));
  }

  bool Finish() {
    while (!stopped_ && HandOverOldest()) {
    }
    return !stopped_;
  }

 private:
  void Add(std::shared_ptr<Item> item) {
    if (stopped_) return;
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    work_.notify_one();
    while (!stopped_ && items_.size() > bounds_.files) HandOverOldest();
  }

  // Waits for the oldest item and hands it to the run's listeners; false
  // when there is none.
  bool HandOverOldest() {
    std::shared_ptr<Item> item;
    {
      std::unique_lock lock(mutex_);
      if (items_.empty()) return false;
      item = items_.front();
      done_.wait(lock, [&] { return item->done; });
      items_.pop_front();
    }
    room_.notify_all();
    if (!item->file) {
      ErrorReporter(run_, item->error);
      return true;
    }
    if (run_.log.failed()) {
      Stop();
      return false;
    }
    if (item->failure) std::rethrow_exception(item->failure);
    // The file's lines all end now: one write for them.
    struct Hold {
      LogStream& log;
      explicit Hold(LogStream& held) : log(held) { log.HoldFlushes(); }
      ~Hold() { log.EndHold(); }
    } hold(run_.log);
    item->events->Replay(run_.events);
    return true;
  }

  // Nothing more is walked or handed over.
  void Stop() {
    stopped_ = true;
    std::lock_guard lock(mutex_);
    items_.clear();
  }

  // Measured as the read-ahead of reports measures them: the files the
  // engine reads for the report.
  std::uintmax_t FileBytes(const std::string& path) const {
    std::uintmax_t total = 0;
    for (const std::string& file : engines_.FilesRead(path)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error) total += size;
    }
    return total;
  }

  // Whether item may be walked now: it is the oldest file not done, or the
  // files being walked before it leave room. Called with the lock held.
  bool HasRoom(const Item& item) const {
    if (stopping_) return true;
    std::uintmax_t ahead = 0;
    bool oldest = true;
    for (const auto& queued : items_) {
      if (queued.get() == &item) return oldest || ahead + item.bytes <= bounds_.bytes;
      if (!queued->file || queued->done) continue;
      if (!queued->sized) return false;  // measured first by the worker before
      oldest = false;
      ahead += queued->bytes;
    }
    return true;  // dropped
  }

  std::shared_ptr<Item> NextUnstarted() const {
    for (const auto& item : items_)
      if (item->file && !item->started) return item;
    return nullptr;
  }

  void Work(engine::Handle application) {
    for (;;) {
      std::shared_ptr<Item> item;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || NextUnstarted(); });
        if (stopping_) break;
        item = NextUnstarted();
        item->started = true;
      }
      std::uintmax_t bytes = 0;
      try {
        bytes = FileBytes(item->path);
      } catch (const std::exception&) {
        // Unmeasured (out of memory): counted as nothing.
      }
      {
        std::unique_lock lock(mutex_);
        item->bytes = bytes;
        item->sized = true;
        room_.notify_all();
        room_.wait(lock, [&] { return HasRoom(*item); });
        if (stopping_) break;
      }
      try {
        auto events = std::make_unique<audit::FileEvents>(detail_);
        audit::pProcessReport(application, item->relative, item->path, *events);
        item->events = std::move(events);
      } catch (...) {
        item->failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        item->done = true;
      }
      done_.notify_all();
      room_.notify_all();
    }
    // What the worker's application holds is given back on its thread.
    application.Reset();
  }

  RunContext& run_;
  engine::Provider& engines_;
  Bounds bounds_;
  const bool detail_;
  bool stopped_ = false;  // the run's thread alone

  std::mutex mutex_;
  std::condition_variable work_;  // an item to walk, or stopping
  std::condition_variable room_;  // an item sized, done or handed over
  std::condition_variable done_;  // an item done
  bool stopping_ = false;
  std::deque<std::shared_ptr<Item>> items_;  // given and not handed over, in order
  std::vector<std::thread> workers_;
};

AuditPool::AuditPool(RunContext& run, engine::Provider& engines, Bounds bounds)
    : impl_(std::make_unique<Impl>(run, engines, bounds)) {}
AuditPool::~AuditPool() = default;
bool AuditPool::started() const { return impl_->started(); }
bool AuditPool::File(const std::string& relative, const std::string& path) { return impl_->File(relative, path); }
void AuditPool::WalkError(const audit::ProcessingError& error) { impl_->WalkError(error); }
bool AuditPool::Finish() { return impl_->Finish(); }

AuditPool::Bounds AuditPool::For(const engine::Provider& engines) {
  Bounds bounds;
  bounds.workers = engines.AuditWorkers();
  bounds.files = 4 * std::max(1u, bounds.workers);
  return bounds;
}

}  // namespace oskaran::run
