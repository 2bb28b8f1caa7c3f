/*
 * Worker threads share one queue under one mutex: Run appends a job and wakes a worker, which
 * takes the front job and runs it with the lock released. Each thread holds the shared state too,
 * so a detached worker can still use it after the Executor is gone. Abandon has to come before the
 * destructor, which chooses by it between joining and detaching.
 */
#include "util/ordered_executor.h"

#include <system_error>

namespace oskaran::util {

struct Executor::State {
  std::mutex mutex;
  std::condition_variable changed;  // a job given, or stopping
  std::deque<Job> jobs;
  bool stopping = false;
  bool abandoned = false;

  void Work(unsigned thread) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !jobs.empty(); });
      // Stopping alone does not end a worker: it empties the queue first, and only abandoned drops
      // the rest.
      if (jobs.empty() || abandoned) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job(thread);
      job = nullptr;  // what it held is freed outside the lock
      lock.lock();
    }
  }
};

Executor::Executor(unsigned threads) : state_(std::make_shared<State>()) {
  try {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([state = state_, i] { state->Work(i); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: the streams run their tasks on the caller.
  }
}

Executor::~Executor() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  for (std::thread& thread : threads_) {
    if (abandoned_)
      thread.detach();
    else
      thread.join();
  }
}

void Executor::Run(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  state_->changed.notify_one();
}

void Executor::Abandon() {
  abandoned_ = true;
  std::lock_guard lock(state_->mutex);
  state_->abandoned = true;
}

}  // namespace oskaran::util
