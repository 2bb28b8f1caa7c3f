// One pool of worker threads for a run, and streams of tasks over it whose
// results come out in the order the tasks went in.
//
// The run makes one Executor and hands it to each stage that works off its
// own thread; each stage keeps an InOrder stream of its own (the audit's
// report files, an output's pieces, the scan's lookups), and the streams
// share the threads, their jobs taken in the order given. A stream bounds
// the tasks it runs at once, and may have a gate that tells whether its
// next task may begin given the costs of those under way (the audit's
// memory). Tasks begin in the order they went in. Where no thread could
// start, a task runs on the caller's thread as it goes in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace oskaran::util {

class Executor {
 public:
  // thread: the index of the thread the job runs on, below threads().
  using Job = std::function<void(unsigned thread)>;

  // Starts up to that many threads: fewer, or none, where no more can start.
  explicit Executor(unsigned threads);
  // Waits for the jobs given, unless Abandon was called: the jobs under way
  // then end on their own, and those not begun are dropped.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  // Queues job for the next free thread; there must be one thread at least.
  // A job must not throw.
  void Run(Job job);
  void Abandon();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  bool abandoned_ = false;
};

template <class T>
class InOrder {
 public:
  // thread: the executor's thread the task runs on, or 0 on the caller's
  // (without threads, or with callerRuns).
  using Task = std::function<T(unsigned thread)>;
  // Whether the next task, of that cost, may begin beside those under way
  // (their costs); oldest: every task before it is done.
  using Gate = std::function<bool(std::span<const std::uint64_t> underWay, std::uint64_t cost, bool oldest)>;
  // Told of each task ended (its result, or none when it threw), before
  // the gate is asked again.
  using Ended = std::function<void(const std::optional<T>& result, std::uint64_t cost)>;

  struct Options {
    unsigned parallel = ~0u;  // tasks under way at once, at most
    // The waiting caller may run tasks not begun itself: for tasks that
    // need nothing of a worker thread's.
    bool callerRuns = false;
    Gate gate;  // none: every task may begin
    Ended ended;
  };

  InOrder(Executor& executor, Options options) : state_(std::make_shared<State>(executor, std::move(options))) {}
  // Drops the tasks not begun and waits for those under way, unless
  // Abandon was called.
  ~InOrder() { state_->Drop(); }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  // Adds a task; its result comes out in its turn. Without threads it runs
  // here and now.
  void Push(Task task, std::uint64_t cost = 0) { state_->Push(std::move(task), cost); }
  // Adds a result known already, in its place among the tasks'.
  void PushDone(T result) { state_->PushDone(std::move(result)); }

  // Pushed and not taken out.
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
  }
  // Whether the oldest result is there to take out without waiting.
  bool OldestDone() const {
    std::lock_guard lock(state_->mutex);
    return !state_->entries.empty() && state_->entries.front().stage == Stage::kDone;
  }

  // Takes out the oldest result, waiting for it; a task's exception is
  // thrown here. While waiting, whileWaiting is called every 20 ms (it may
  // throw to stop the wait); with callerRuns, the tasks queued are run
  // here meanwhile. There must be one.
  T Pop(const std::function<void()>& whileWaiting = {}) { return state_->Pop(whileWaiting); }

  // Asks the gate again for the tasks not begun: what it weighs changed.
  void Recheck() {
    std::lock_guard lock(state_->mutex);
    state_->StartWhatMay();
  }

  // The tasks under way are left to end on their own: neither this stream
  // nor the executor waits for them, and no task begins any more.
  void Abandon() {
    {
      std::lock_guard lock(state_->mutex);
      state_->abandoned = true;
      state_->dropped = true;
    }
    state_->executor.Abandon();
  }

 private:
  // Waiting for its turn to begin, queued on the executor, running, done.
  enum class Stage { kWaiting, kQueued, kRunning, kDone };

  struct Entry {
    Task task;
    std::uint64_t cost = 0;
    Stage stage = Stage::kWaiting;
    std::optional<T> result;
    std::exception_ptr failure;
  };

  // Shared with the jobs queued and under way, which may outlive the
  // stream once it is abandoned. Each task queued has a job on the
  // executor that runs the oldest task queued, if the caller has not taken
  // it; a task running keeps its entry in place (a deque's references stay
  // valid while others are added and taken out at its ends, and an entry
  // is taken out only once done).
  struct State : std::enable_shared_from_this<State> {
    State(Executor& e, Options o) : executor(e), options(std::move(o)) {}

    Executor& executor;
    Options options;
    mutable std::mutex mutex;
    std::condition_variable changed;  // a task ended
    std::deque<Entry> entries;
    unsigned underWay = 0;  // queued or running
    bool dropped = false;   // no task begins any more
    bool abandoned = false;

    void Push(Task task, std::uint64_t cost) {
      if (executor.threads() == 0) {
        Entry entry;
        entry.cost = cost;
        Run(entry, task, 0);
        task = nullptr;
        std::lock_guard lock(mutex);
        entry.stage = Stage::kDone;
        if (options.ended) options.ended(entry.result, cost);
        entries.push_back(std::move(entry));
        return;
      }
      std::lock_guard lock(mutex);
      Entry& entry = entries.emplace_back();
      entry.task = std::move(task);
      entry.cost = cost;
      StartWhatMay();
    }

    void PushDone(T result) {
      std::lock_guard lock(mutex);
      Entry& entry = entries.emplace_back();
      entry.stage = Stage::kDone;
      entry.result.emplace(std::move(result));
    }

    T Pop(const std::function<void()>& whileWaiting) {
      std::unique_lock lock(mutex);
      while (entries.front().stage != Stage::kDone) {
        if (options.callerRuns && RunQueued(lock, 0)) continue;
        if (!whileWaiting) {
          changed.wait(lock);
        } else if (!changed.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return entries.front().stage == Stage::kDone; })) {
          lock.unlock();
          whileWaiting();
          lock.lock();
        }
      }
      Entry entry = std::move(entries.front());
      entries.pop_front();
      lock.unlock();
      if (entry.failure) std::rethrow_exception(entry.failure);
      return std::move(*entry.result);
    }

    void Drop() {
      std::unique_lock lock(mutex);
      for (Entry& entry : entries)
        if (entry.stage == Stage::kWaiting || entry.stage == Stage::kQueued) {
          if (entry.stage == Stage::kQueued) --underWay;
          entry.stage = Stage::kDone;
          entry.task = nullptr;
        }
      dropped = true;
      if (!abandoned) changed.wait(lock, [&] { return underWay == 0; });
    }

    static void Run(Entry& entry, const Task& task, unsigned thread) {
      try {
        entry.result.emplace(task(thread));
      } catch (...) {
        entry.failure = std::current_exception();
      }
    }

    // Queues on the executor the tasks that may begin, in order. Called
    // with the lock held.
    void StartWhatMay() {
      if (dropped) return;
      std::vector<std::uint64_t> costs;
      bool oldest = true;
      for (Entry& entry : entries) {
        if (entry.stage == Stage::kQueued || entry.stage == Stage::kRunning) costs.push_back(entry.cost);
        if (entry.stage != Stage::kWaiting) {
          oldest = oldest && entry.stage == Stage::kDone;
          continue;
        }
        if (underWay >= options.parallel) return;
        if (options.gate && !options.gate(costs, entry.cost, oldest)) return;
        entry.stage = Stage::kQueued;
        ++underWay;
        costs.push_back(entry.cost);
        oldest = false;
        executor.Run([state = this->shared_from_this()](unsigned thread) {
          std::unique_lock lock(state->mutex);
          state->RunQueued(lock, thread);
        });
      }
    }

    // Runs the oldest task queued, if any; false when there is none.
    // Called with the lock held, which it lets go of while the task runs.
    bool RunQueued(std::unique_lock<std::mutex>& lock, unsigned thread) {
      for (Entry& entry : entries) {
        if (entry.stage != Stage::kQueued) continue;
        entry.stage = Stage::kRunning;
        Task task = std::move(entry.task);
        lock.unlock();
        Run(entry, task, thread);
        task = nullptr;  // what it held is freed outside the lock
        lock.lock();
        entry.stage = Stage::kDone;
        --underWay;
        if (options.ended && !dropped) options.ended(entry.result, entry.cost);
        changed.notify_all();
        StartWhatMay();
        return true;
      }
      return false;
    }
  };

  std::shared_ptr<State> state_;
};

}  // namespace oskaran::util
