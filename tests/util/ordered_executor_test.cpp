// Streams of tasks over one pool of threads: results come out in the order
// the tasks went in, whatever order they end in; several streams share the
// threads; a gate holds tasks back in order; without threads, tasks run on
// the caller. No duration is asserted: a wait that would hang has a
// generous deadline and fails the test instead.
#include "util/ordered_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace oskaran::util {
namespace {

// Tasks that wait for each other to end: Wait(i) returns once i has ended.
class Ends {
 public:
  void End(int i) {
    std::lock_guard lock(mutex_);
    ended_.push_back(i);
    changed_.notify_all();
  }
  bool Wait(int i) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (int e : ended_)
        if (e == i) return true;
      return false;
    });
  }
  std::vector<int> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> ended_;
};

TEST(OrderedExecutor, ResultsComeOutInTheOrderTheTasksWentIn) {
  Executor executor(3);
  ASSERT_EQ(executor.threads(), 3u);
  Ends ends;
  InOrder<int> stream(executor, {});
  // Each task ends only after the one pushed after it: they end in the
  // reverse order, all three under way at once.
  for (int i = 0; i < 3; ++i)
    stream.Push([&ends, i](unsigned) {
      const bool waited = i == 2 || ends.Wait(i + 1);
      ends.End(i);
      return waited ? i : -1;
    });
  std::vector<int> out;
  while (stream.size() != 0) out.push_back(stream.Pop());
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ends.ended(), (std::vector<int>{2, 1, 0}));
}

TEST(OrderedExecutor, ATasksExceptionComesOutInItsTurn) {
  Executor executor(2);
  InOrder<std::string> stream(executor, {});
  stream.Push([](unsigned) { return std::string("a"); });
  stream.PushDone("b");
  stream.Push([](unsigned) -> std::string { throw std::runtime_error("c failed"); });
  stream.Push([](unsigned) { return std::string("d"); });
  EXPECT_EQ(stream.Pop(), "a");
  EXPECT_EQ(stream.Pop(), "b");
  try {
    stream.Pop();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "c failed");
  }
  EXPECT_EQ(stream.Pop(), "d");
}

TEST(OrderedExecutor, WithoutThreadsTasksRunOnTheCallerAsTheyGoIn) {
  Executor executor(0);
  EXPECT_EQ(executor.threads(), 0u);
  InOrder<std::thread::id> stream(executor, {});
  stream.Push([](unsigned) { return std::this_thread::get_id(); });
  EXPECT_TRUE(stream.OldestDone());
  EXPECT_EQ(stream.Pop(), std::this_thread::get_id());
}

// A stream whose threads are all taken by another's tasks still ends its
// own when the caller may run them.
TEST(OrderedExecutor, StreamsShareTheThreadsAndTheCallerRunsWhatWaits) {
  Executor executor(1);
  Ends ends;
  InOrder<int> walks(executor, {});
  walks.Push([&ends](unsigned) { return ends.Wait(1) ? 1 : -1; });
  InOrder<int>::Options options;
  options.callerRuns = true;
  InOrder<int> pieces(executor, options);
  for (int i = 0; i < 4; ++i) pieces.Push([i](unsigned) { return 10 + i; });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pieces.Pop(), 10 + i);
  ends.End(1);
  EXPECT_EQ(walks.Pop(), 1);
}

// The gate lets one task begin at a time unless the next costs nothing,
// and tasks begin in order: the one after a refused task waits too.
TEST(OrderedExecutor, TheGateHoldsTasksBackInOrder) {
  Executor executor(4);
  std::mutex mutex;
  int underWay = 0, most = 0;
  InOrder<int>::Options options;
  std::vector<bool> oldests;
  options.gate = [&](std::span<const std::uint64_t> running, std::uint64_t, bool oldest) {
    if (running.empty()) oldests.push_back(oldest);
    return running.empty();
  };
  std::vector<std::uint64_t> endedCosts;
  options.ended = [&](const std::optional<int>& result, std::uint64_t cost) {
    EXPECT_TRUE(result.has_value());
    endedCosts.push_back(cost);
  };
  InOrder<int> stream(executor, options);
  for (int i = 0; i < 6; ++i)
    stream.Push(
        [&, i](unsigned) {
          {
            std::lock_guard lock(mutex);
            most = std::max(most, ++underWay);
          }
          std::this_thread::yield();
          std::lock_guard lock(mutex);
          --underWay;
          return i;
        },
        static_cast<std::uint64_t>(i));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stream.Pop(), i);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(endedCosts, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  // Each task began as the oldest not done: the one before it had ended.
  EXPECT_EQ(oldests, std::vector<bool>(6, true));
}

// An abandoned stream waits for no task under way, and neither does the
// executor; the task ends on its own later.
TEST(OrderedExecutor, AnAbandonedStreamWaitsForNoTask) {
  auto ends = std::make_shared<Ends>();
  {
    Executor executor(1);
    InOrder<int> stream(executor, {});
    stream.Push([ends](unsigned) {
      ends->End(0);
      ends->Wait(1);
      ends->End(2);
      return 0;
    });
    stream.Push([ends](unsigned) {
      ends->End(3);  // never begins
      return 0;
    });
    ASSERT_TRUE(ends->Wait(0));  // under way
    stream.Abandon();
  }
  ends->End(1);
  EXPECT_TRUE(ends->Wait(2));
  EXPECT_EQ(ends->ended(), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace oskaran::util
