#include "engine/files/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/interrupts.h"
#include "platform/platform.h"

namespace oskaran::files {

namespace {

using Result = std::shared_ptr<const model::Report>;

struct Job {
  std::string path;
  bool started = false;  // a worker has it
  bool taken = false;    // Load waits for it
  bool dropped = false;  // the run passed over it
  bool sized = false;
  std::uintmax_t bytes = 0;
  std::promise<Result> promise;
  std::future<Result> future = promise.get_future();
};

bool EndsInRpt(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".rpt") == 0;
}

struct SearchCloser {
  void operator()(platform::FileSearch* search) const { platform::FindEnd(search); }
};

// The paths the file search lists in folder, in its order.
std::vector<std::string> ListReports(const std::string& folder) {
  std::vector<std::string> paths;
  platform::FindData entry;
  const std::unique_ptr<platform::FileSearch, SearchCloser> search(
      platform::FindFirst(folder + platform::kPathSeparator + "*.rpt", entry));
  if (!search) return paths;
  do {
    if (EndsInRpt(entry.fileName)) paths.push_back(folder + platform::kPathSeparator + entry.fileName);
  } while (platform::FindNext(search.get(), entry));
  return paths;
}

}  // namespace

// Workers take the scheduled reports in order. Each first measures its
// report's files, then reads it once the reports before it in the queue
// leave room under the byte bound (the first in the queue, and one that
// Load already waits for, always go ahead). A report whose last user lets
// go of it is handed back to a worker to be freed, so that the run's thread
// does not pay for that either.
class ReadAhead::Impl : public std::enable_shared_from_this<ReadAhead::Impl> {
 public:
  Impl(Loader loader, Files files, Bounds bounds, ReadAhead::Abandoned abandoned)
      : loader_(std::move(loader)), files_(std::move(files)), bounds_(bounds), abandoned_(std::move(abandoned)) {
    bounds_.workers = std::max(1u, bounds_.workers);
    bounds_.reports = std::max(1u, bounds_.reports);
  }

  // Each worker holds a share of this, so that one left to end on its own
  // frees it.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const auto& job : queue_) job->dropped = true;
      queue_.clear();
    }
    work_.notify_all();
    room_.notify_all();
    const bool wait = !IsAbandoned();
    for (std::thread& worker : workers_) {
      if (wait)
        worker.join();
      else
        worker.detach();
    }
  }

  Result Load(const std::string& path) {
    std::shared_ptr<Job> job;
    std::size_t scheduled = 0;
    {
      std::lock_guard lock(mutex_);
      const auto found =
          std::find_if(queue_.begin(), queue_.end(), [&](const auto& queued) { return queued->path == path; });
      if (found != queue_.end()) {
        // One that no worker has begun is read here, as if never scheduled.
        if ((*found)->started) job = *found;
        for (auto it = queue_.begin(); it != found; ++it) (*it)->dropped = true;
        (*found)->taken = true;
        queue_.erase(queue_.begin(), std::next(found));
      } else {
        for (const auto& queued : queue_) queued->dropped = true;
        queue_.clear();
        Reposition(path);
      }
      scheduled = Schedule();
    }
    // The workers start with the first report to read ahead: a run of one
    // report starts none.
    if (scheduled != 0 && workers_.empty()) Start();
    room_.notify_all();
    for (std::size_t i = 0; i < scheduled; ++i) work_.notify_one();
    return Handed(job ? Wait(*job) : loader_(path));
  }

 private:
  bool IsAbandoned() const { return abandoned_ && abandoned_(); }

  // The report a worker reads, unless the run is asked to stop meanwhile.
  Result Wait(Job& job) {
    if (abandoned_) {
      while (job.future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (abandoned_()) throw platform::Interrupted{};
    }
    return job.future.get();
  }

  // After a path that was not scheduled: what follows it in its folder.
  void Reposition(const std::string& path) {
    const std::size_t separator = path.rfind(platform::kPathSeparator);
    const std::string folder = separator == std::string::npos ? std::string(".") : path.substr(0, separator);
    if (!listed_ || folder != folder_) {
      folder_ = folder;
      listed_ = true;
      order_ = ListReports(folder);
      place_.clear();
      for (std::size_t i = 0; i < order_.size(); ++i) place_.emplace(order_[i], i);
    }
    const auto place = place_.find(path);
    next_ = place == place_.end() ? order_.size() : place->second + 1;
  }

  // Without a worker (none could start), Load reads every report itself.
  void Start() {
    try {
      for (unsigned i = 0; i < bounds_.workers; ++i)
        workers_.emplace_back([self = shared_from_this()] { self->Work(); });
    } catch (const std::system_error&) {
    }
  }

  std::size_t Schedule() {
    std::size_t scheduled = 0;
    while (next_ < order_.size() && queue_.size() < bounds_.reports) {
      auto job = std::make_shared<Job>();
      job->path = order_[next_++];
      queue_.push_back(std::move(job));
      ++scheduled;
    }
    return scheduled;
  }

  std::uintmax_t FileBytes(const std::string& path) const {
    std::uintmax_t total = 0;
    for (const std::string& file : files_(path)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error) total += size;
    }
    return total;
  }

  // Whether job may be read now: called with the lock held.
  bool HasRoom(const Job& job) const {
    if (job.taken || job.dropped || stopping_) return true;
    std::uintmax_t ahead = 0;
    for (const auto& queued : queue_) {
      if (queued.get() == &job) return true;
      if (!queued->sized) return false;  // measured first by the worker before
      ahead += queued->bytes;
      if (ahead + job.bytes > bounds_.bytes) return false;
    }
    return true;
  }

  void Work() {
    for (;;) {
      std::shared_ptr<Job> job;
      std::vector<Result> disposals;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !disposals_.empty() || NextUnstarted() != queue_.end(); });
        if (stopping_) return;
        disposals.swap(disposals_);
        if (disposals.empty()) {
          job = *NextUnstarted();
          job->started = true;
        }
      }
      if (!job) continue;  // the reports given back are freed here
      std::uintmax_t bytes = 0;
      try {
        bytes = FileBytes(job->path);
      } catch (const std::exception&) {
        // Unmeasured (out of memory): counted as nothing, read as any other.
      }
      {
        std::unique_lock lock(mutex_);
        job->bytes = bytes;
        job->sized = true;
        room_.notify_all();
        room_.wait(lock, [&] { return HasRoom(*job); });
        if (job->dropped || stopping_) continue;
      }
      try {
        job->promise.set_value(loader_(job->path));
      } catch (...) {
        job->promise.set_exception(std::current_exception());
      }
    }
  }

  std::deque<std::shared_ptr<Job>>::iterator NextUnstarted() {
    return std::find_if(queue_.begin(), queue_.end(), [](const auto& job) { return !job->started; });
  }

  // The report as Load hands it out: when its last user lets go of it, a
  // worker frees it, or the caller when the read-ahead is gone.
  Result Handed(Result report) {
    if (!report) return report;
    const model::Report* raw = report.get();
    std::weak_ptr<Impl> self = weak_from_this();
    return Result(raw, [self = std::move(self), report = std::move(report)](const model::Report*) mutable {
      if (const std::shared_ptr<Impl> impl = self.lock()) impl->GiveBack(std::move(report));
      report.reset();
    });
  }

  // Runs in a deleter, so it throws nothing: whatever cannot be handed
  // over is freed by the caller.
  void GiveBack(Result report) noexcept {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      try {
        disposals_.push_back(std::move(report));
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    work_.notify_one();
  }

  const Loader loader_;
  const Files files_;
  Bounds bounds_;
  const ReadAhead::Abandoned abandoned_;

  std::mutex mutex_;
  std::condition_variable work_;  // a report to read or to free, or stop
  std::condition_variable room_;  // a report sized, taken or dropped
  bool stopping_ = false;
  std::deque<std::shared_ptr<Job>> queue_;  // scheduled, in the order of the search
  std::vector<Result> disposals_;

  // The folder listed last, and where in it the next report to schedule is.
  bool listed_ = false;
  std::string folder_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::size_t> place_;
  std::size_t next_ = 0;

  std::vector<std::thread> workers_;  // started, and joined or left to end, by the caller's thread
};

ReadAhead::ReadAhead(Loader loader, Files files, Bounds bounds, Abandoned abandoned)
    : impl_(std::make_shared<Impl>(std::move(loader), std::move(files), bounds, std::move(abandoned))) {}

ReadAhead::~ReadAhead() { impl_->Stop(); }

std::shared_ptr<const model::Report> ReadAhead::Load(const std::string& path) { return impl_->Load(path); }

unsigned ReadAheadWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 4u);
}

}  // namespace oskaran::files
