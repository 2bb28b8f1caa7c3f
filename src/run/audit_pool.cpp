#include "run/audit_pool.h"

#include <algorithm>
#include <chrono>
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
  bool walking = false;  // and walks it
  bool done = false;
  std::uintmax_t bytes = 0;
  unsigned worker = 0;  // the one that walked it
  std::unique_ptr<audit::FileEvents> events;
  std::exception_ptr failure;  // what escaped the walk
};

}  // namespace

// Each worker holds a share of the pool, so that one left to end on its
// own (the run was interrupted) frees what it uses; workers use nothing of
// the run's but their application and the items.
class AuditPool::Impl : public std::enable_shared_from_this<AuditPool::Impl> {
 public:
  Impl(RunContext& run, engine::Provider& engines, Bounds bounds)
      : run_(run),
        engines_(engines),
        bounds_(bounds),
        detail_(run.events.WantsDetail()),
        fileBounds_(run.events.Bounds()),
        meter_(engines.LastOpenHeld()) {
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
    applications_ = std::move(applications);
  }

  // Separate from the constructor: the workers take shares of the pool.
  void Start() {
    try {
      spent_.resize(applications_.size());
      for (unsigned w = 0; w < applications_.size(); ++w)
        workers_.emplace_back([self = shared_from_this(), application = std::move(applications_[w]), w]() mutable {
          self->Work(std::move(application), w);
        });
    } catch (const std::system_error&) {
      // Fewer workers: those that started serve.
    }
    applications_.clear();
  }

  // Drops what was not handed over and waits for the walks under way,
  // unless the run was interrupted: then they end on their own.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    const bool wait = run_.system.Interruption() == 0;
    for (std::thread& worker : workers_) {
      if (wait)
        worker.join();
      else
        worker.detach();
    }
    workers_.clear();
  }

  bool started() const { return !workers_.empty(); }

  bool File(const std::string& relative, const std::string& path) {
    auto item = std::make_shared<Item>();
    item->relative = relative;
    item->path = path;
    try {
      item->bytes = FileBytes(path);
    } catch (const std::exception&) {
      // Unmeasured (out of memory): counted as nothing.
    }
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
      // A run asked to stop waits for no walk.
      while (!done_.wait_for(lock, std::chrono::milliseconds(20), [&] { return item->done; }))
        platform::StopIfInterrupted(run_.system);
      items_.pop_front();
    }
    room_.notify_all();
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
    // Given back to the worker that made them, to be freed on its thread:
    // freed here, they would contend with it for its heap.
    std::lock_guard lock(mutex_);
    spent_[item->worker].push_back(std::move(item->events));
    return true;
  }

  // Nothing more is walked or handed over.
  void GiveUp() {
    stopped_ = true;
    std::lock_guard lock(mutex_);
    items_.clear();
  }

  // The bytes of the files the engine reads for the report, measured on
  // the run's thread as each file is given.
  std::uintmax_t FileBytes(const std::string& path) const {
    std::uintmax_t total = 0;
    for (const std::string& file : engines_.FilesRead(path)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error) total += size;
    }
    return total;
  }

  // What a walk of item is expected to hold in memory. Where the engine
  // tells what its walks held, as much for each byte of the file as the
  // most of any walk done, but never more than the most any walk held
  // (small files may decode to much more than their bytes, a large one
  // need not); otherwise its files' bytes.
  std::uintmax_t Expected(const Item& item) const {
    if (!meter_) return item.bytes;
    const double scaled = heldPerByte_ * static_cast<double>(item.bytes);
    return scaled >= static_cast<double>(mostHeld_) ? mostHeld_ : static_cast<std::uintmax_t>(scaled);
  }

  // What the walks under way may hold at once: the bytes bound, or room
  // for two walks that hold the most any walk held, whichever is more.
  std::uintmax_t Budget() const { return std::max(bounds_.bytes, 2 * mostHeld_); }

  // Whether item may be walked now: it is the oldest file not done, or
  // every file before it is walked or done and the walks under way leave
  // room. Until a walk has told what it held, the oldest goes alone.
  // Called with the lock held.
  bool HasRoom(const Item& item) const {
    if (stopping_) return true;
    std::uintmax_t underWay = 0;
    bool oldest = true;
    bool queued = false;
    for (const auto& other : items_) {
      if (other.get() == &item) {
        queued = true;
        continue;
      }
      if (!other->file || other->done) continue;
      if (!queued) {
        oldest = false;
        if (!other->walking) return false;  // walks begin in order
      }
      if (other->walking) underWay += Expected(*other);
    }
    if (!queued || oldest) return true;  // dropped, or the oldest
    if (meter_ && !measured_) return false;
    return underWay + Expected(item) <= Budget();
  }

  // What a walk done held, for the walks to come. Called with the lock held.
  void Held(const Item& item, std::uintmax_t held) {
    measured_ = true;
    mostHeld_ = std::max(mostHeld_, held);
    if (item.bytes != 0)
      heldPerByte_ = std::max(heldPerByte_, static_cast<double>(held) / static_cast<double>(item.bytes));
  }

  std::shared_ptr<Item> NextUnstarted() const {
    for (const auto& item : items_)
      if (item->file && !item->started) return item;
    return nullptr;
  }

  void Work(engine::Handle application, unsigned worker) {
    std::vector<std::unique_ptr<audit::FileEvents>> spent;
    for (;;) {
      spent.clear();
      std::shared_ptr<Item> item;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || NextUnstarted(); });
        spent.swap(spent_[worker]);
        if (stopping_) break;
        item = NextUnstarted();
        item->started = true;
        item->worker = worker;
        // Begun as it is taken where there is room: a file taken and not
        // yet walking holds back every file after it, and freeing what
        // is spent takes a while.
        item->walking = HasRoom(*item);
      }
      spent.clear();
      if (!item->walking) {
        {
          std::unique_lock lock(mutex_);
          room_.wait(lock, [&] { return HasRoom(*item); });
          if (stopping_) break;
          item->walking = true;
        }
        // The files after it that wait for it to begin.
        room_.notify_all();
      }
      try {
        auto events = std::make_unique<audit::FileEvents>(detail_, fileBounds_);
        audit::pProcessReport(application, item->relative, item->path, *events);
        item->events = std::move(events);
      } catch (...) {
        item->failure = std::current_exception();
      }
      const std::uintmax_t held = meter_ ? meter_() : 0;
      {
        std::lock_guard lock(mutex_);
        if (meter_) Held(*item, held);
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
  const std::vector<audit::FileBound> fileBounds_;  // what the listeners refuse of a file
  const engine::Provider::HeldMeter meter_;  // on the workers' threads
  bool stopped_ = false;  // the run's thread alone

  std::mutex mutex_;
  std::condition_variable work_;  // an item to walk, or stopping
  std::condition_variable room_;  // an item done or handed over, or stopping
  std::condition_variable done_;  // an item done
  bool stopping_ = false;
  // What the walks done held: whether any told, the most, the most for
  // each byte of their files.
  bool measured_ = false;
  std::uintmax_t mostHeld_ = 0;
  double heldPerByte_ = 0;
  std::deque<std::shared_ptr<Item>> items_;  // given and not handed over, in order
  // For each worker, the events of its files handed over, to free.
  std::vector<std::vector<std::unique_ptr<audit::FileEvents>>> spent_;
  std::vector<engine::Handle> applications_;  // until the workers take them
  std::vector<std::thread> workers_;
};

AuditPool::AuditPool(RunContext& run, engine::Provider& engines, Bounds bounds)
    : impl_(std::make_shared<Impl>(run, engines, bounds)) {
  impl_->Start();
}
AuditPool::~AuditPool() { impl_->Stop(); }
bool AuditPool::started() const { return impl_->started(); }
bool AuditPool::File(const std::string& relative, const std::string& path) { return impl_->File(relative, path); }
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
