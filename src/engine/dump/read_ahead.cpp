/*
 * Loads reports on worker threads before they are asked for, expecting the caller to go through a
 * folder in the order the file search lists it. Load looks its path up in a queue of jobs, drops
 * that entry and those before it, and refills the queue from the folder's listing, while workers
 * take the first unstarted job. One mutex guards the queue, its byte total and the place in the
 * listing; results travel through each job's promise and future. The loader runs outside the lock,
 * on workers and callers at once, so it must bear concurrent calls.
 */
#include "engine/dump/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/platform.h"

namespace oskaran::dump {

namespace {

using Result = std::shared_ptr<const model::Report>;

// Shared by the queue, a worker and a waiting Load, so a job dropped from the queue in mid-read
// lives until its promise is set.
struct Job {
  std::string path;
  std::uintmax_t bytes = 0;
  bool started = false;
  std::promise<Result> promise;
  // Must stay declared after promise, which its initializer uses.
  std::future<Result> future = promise.get_future();
};

bool EndsInRpt(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".rpt") == 0;
}

// The paths the file search lists in folder, in its order.
std::vector<std::string> ListReports(const std::string& folder) {
  std::vector<std::string> paths;
  platform::FindData entry;
  platform::FileSearch* search = platform::FindFirst(folder + platform::kPathSeparator + "*.rpt", entry);
  if (!search) return paths;
  do {
    // What the pattern matches is up to the platform's search, so the ending is checked again,
    // case-sensitively.
    if (EndsInRpt(entry.fileName)) paths.push_back(folder + platform::kPathSeparator + entry.fileName);
  } while (platform::FindNext(search, entry));
  platform::FindEnd(search);
  return paths;
}

}  // namespace

class ReadAhead::Impl {
 public:
  Impl(Loader loader, Files files, Bounds bounds)
      : loader_(std::move(loader)), files_(std::move(files)), bounds_(bounds) {
    // A bound of 0, which ReadAheadWorkers can return, still gives one worker here.
    bounds_.workers = std::max(1u, bounds_.workers);
    bounds_.reports = std::max(1u, bounds_.reports);
    for (unsigned i = 0; i < bounds_.workers; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so that no worker can miss it between testing its condition and going
      // to sleep. Unstarted jobs are dropped, but a load already running is waited for in join.
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  Result Load(const std::string& path) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      const auto found =
          std::find_if(queue_.begin(), queue_.end(), [&](const auto& queued) { return queued->path == path; });
      if (found != queue_.end()) {
        // One that no worker has begun is read here, as if never scheduled.
        if ((*found)->started) job = *found;
        // Entries before the asked one were passed over, so they go too: with A, B, C queued, Load
        // of B leaves only C.
        for (auto it = queue_.begin(); it != std::next(found); ++it) queued_bytes_ -= (*it)->bytes;
        queue_.erase(queue_.begin(), std::next(found));
      } else {
        queue_.clear();
        queued_bytes_ = 0;
        Reposition(path);
      }
      Schedule();
    }
    wake_.notify_all();
    // Waits outside the lock and rethrows what the loader threw. The job has left the queue, so no
    // other Load can take the same future.
    if (job) return job->future.get();
    return loader_(path);
  }

 private:
  // After a path that was not scheduled: what follows it in its folder.
  void Reposition(const std::string& path) {
    const std::size_t separator = path.rfind(platform::kPathSeparator);
    const std::string folder = separator == std::string::npos ? std::string(".") : path.substr(0, separator);
    // The listing is reused while paths stay in one folder. listed_ is needed because a path
    // directly under the root gives an empty folder, equal to the initial folder_.
    if (!listed_ || folder != folder_) {
      folder_ = folder;
      listed_ = true;
      order_ = ListReports(folder);
      place_.clear();
      for (std::size_t i = 0; i < order_.size(); ++i) place_.emplace(order_[i], i);
    }
    const auto place = place_.find(path);
    // A path at place 2 continues at 3; one not in the listing puts next_ at the end, so nothing
    // is scheduled.
    next_ = place == place_.end() ? order_.size() : place->second + 1;
  }

  void Schedule() {
    while (next_ < order_.size() && queue_.size() < bounds_.reports) {
      const std::uintmax_t bytes = FileBytes(order_[next_]);
      // The first job is taken whatever its size, or a report above the bound would never be read
      // ahead. With a bound of 100 and 60 queued, one of 50 waits for a later Load. Finished jobs
      // count until Load removes them, as their results are still held.
      if (!queue_.empty() && queued_bytes_ + bytes > bounds_.bytes) break;
      auto job = std::make_shared<Job>();
      job->path = order_[next_++];
      job->bytes = bytes;
      queued_bytes_ += bytes;
      queue_.push_back(std::move(job));
    }
  }

  std::uintmax_t FileBytes(const std::string& path) const {
    std::uintmax_t total = 0;
    for (const std::string& file : files_(path)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      // A file whose size cannot be read counts as nothing.
      if (!error) total += size;
    }
    return total;
  }

  void Work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || NextUnstarted() != queue_.end(); });
        if (stopping_) return;
        job = *NextUnstarted();
        // Marked under the same lock that found it, so no second worker takes it and Load knows to
        // wait for it.
        job->started = true;
      }
      try {
        job->promise.set_value(loader_(job->path));
      } catch (...) {
        // An exception leaving the thread would end the process; stored here, it reaches the Load
        // that asks for this path.
        job->promise.set_exception(std::current_exception());
      }
    }
  }

  // Call with mutex_ held.
  std::deque<std::shared_ptr<Job>>::iterator NextUnstarted() {
    return std::find_if(queue_.begin(), queue_.end(), [](const auto& job) { return !job->started; });
  }

  const Loader loader_;
  const Files files_;
  Bounds bounds_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<std::shared_ptr<Job>> queue_;  // scheduled, in the order of the search
  std::uintmax_t queued_bytes_ = 0;

  // The folder listed last, and where in it the next report to schedule is.
  bool listed_ = false;
  std::string folder_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::size_t> place_;
  std::size_t next_ = 0;

  std::vector<std::thread> workers_;  // last: they start once the rest is built
};

ReadAhead::ReadAhead(Loader loader, Files files, Bounds bounds)
    : impl_(std::make_unique<Impl>(std::move(loader), std::move(files), bounds)) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
ReadAhead::~ReadAhead() = default;

std::shared_ptr<const model::Report> ReadAhead::Load(const std::string& path) { return impl_->Load(path); }

unsigned ReadAheadWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // Leaves one core to the caller: 4 cores give 3 workers, 8 give 4, and one core or an unknown
  // count (reported as 0) gives none.
  return cores <= 1 ? 0 : std::min(cores - 1, 4u);
}

}  // namespace oskaran::dump
