// ReadAhead over a folder of small files, with a fake loader that says
// which path each report came from (its name) and what the file held (its
// record selection formula), and that records who read what, when.
// Whatever the run does and whatever the timing, each Load must give what
// the loader gives for that path.
#include "engine/files/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/object.h"
#include "platform/interrupts.h"
#include "files.h"
#include "temp_dir.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;
using files::ReadAhead;
using Result = std::shared_ptr<const model::Report>;

// Long enough never to cut a wait that would end; only a broken ReadAhead
// runs into it.
constexpr auto kPatience = std::chrono::seconds(20);

std::string Describe(const ReadAhead::Bounds& b) {
  return "workers " + std::to_string(b.workers) + ", reports " + std::to_string(b.reports) + ", bytes " +
         std::to_string(b.bytes);
}

// The dump beside a report: X.rpt, X.xml.
std::string Beside(const std::string& path) { return path.substr(0, path.size() - 4) + ".xml"; }

class ReadAheadTest : public ::testing::Test {
 protected:
  // Twelve reports r01.rpt to R12.rpt (case alternating, listed in number
  // order), names the run does not audit among them, and a folder sub/.
  void SetUp() override {
    for (int i = 1; i <= 12; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%02d.rpt", i % 2 ? 'r' : 'R', i);
      listed_.push_back(dir_ / name);
      WriteFile(listed_.back(), std::string("report ") + name);
    }
    for (const char* name : {"R05x.RPT", "r07.rpt.bak", "r08.txt", "x.RPT", "y.txt"})
      WriteFile(dir_ / name, "not audited");
    fs::create_directory(dir_.path() / "sub");
    for (const char* name : {"q1.rpt", "q2.rpt", "q3.rpt"}) WriteFile(dir_ / (std::string("sub/") + name), name);
  }

  // Every ReadAhead of the test is gone, and every report it read freed.
  void TearDown() override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(freedReports_, madeReports_);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Listed(int number) const { return listed_.at(static_cast<std::size_t>(number - 1)); }

  ReadAhead::Loader Loader() {
    return [this](const std::string& path) { return Read(path); };
  }
  static ReadAhead::Files OwnFile() {
    return [](const std::string& path) { return std::vector<std::string>{path}; };
  }

  // Loads path as the run does, having marked it asked for.
  Result Load(ReadAhead& ahead, const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      asked_.insert(path);
      if (pending_.erase(path)) pendingBytes_ -= bytes_[path];
    }
    return ahead.Load(path);
  }

  // Loads path and expects what reading it now gives.
  void ExpectOwn(ReadAhead& ahead, const std::string& path) {
    SCOPED_TRACE(path);
    if (!fs::is_regular_file(path)) {
      try {
        Load(ahead, path);
        ADD_FAILURE() << "no exception";
      } catch (const engine::Error& e) {
        EXPECT_EQ(std::string(e.what()), "no such report: " + path);
        EXPECT_EQ(e.kind(), engine::ErrorKind::kIo);
      }
      return;
    }
    const Result report = Load(ahead, path);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->name, path);
    EXPECT_EQ(report->recordSelectionFormula, ReadFile(path));
  }

  // Waits until pred holds, under the lock; false when it never did.
  template <class Pred>
  bool WaitUntil(Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, pred);
  }

  void ExpectBegun(const std::string& path) {
    EXPECT_TRUE(WaitUntil([&] { return ReadsOf(path) > 0; })) << path << " is not being read";
  }

  // Under the lock:
  int ReadsOf(const std::string& path) const {
    const auto found = readers_.find(path);
    return found == readers_.end() ? 0 : static_cast<int>(found->second.size());
  }
  bool ReadAheadOf(const std::string& path) const {
    const auto found = readers_.find(path);
    if (found == readers_.end()) return false;
    for (const std::thread::id id : found->second)
      if (id != runThread_) return true;
    return false;
  }
  int Finished(const std::string& path) const {
    const auto found = finished_.find(path);
    return found == finished_.end() ? 0 : found->second;
  }
  int ReadsAhead() const {
    int reads = 0;
    for (const auto& [path, ids] : readers_)
      for (const std::thread::id id : ids) reads += id != runThread_;
    return reads;
  }

  // Forgets the reads of an earlier ReadAhead.
  void ForgetReads() {
    std::lock_guard lock(mutex_);
    readers_.clear();
    finished_.clear();
    asked_.clear();
    pending_.clear();
    pendingBytes_ = 0;
    mostPending_ = 0;
    overBytes_.clear();
  }

  TempDir dir_;
  std::vector<std::string> listed_;  // the reports, in the order of the search
  const std::thread::id runThread_ = std::this_thread::get_id();

  std::mutex mutex_;
  std::condition_variable changed_;

  // Settings, made before a ReadAhead starts.
  std::map<std::string, std::function<void()>> throws_;  // the loader throws this for the path
  std::set<std::string> held_;       // a read ahead of these waits for released_
  bool released_ = false;
  std::string holdRunAt_;            // the run's own read of this path waits for holdRunUntil_
  std::function<bool()> holdRunUntil_;
  std::map<std::string, std::uintmax_t> bytes_;  // what each report counts against the byte bound
  std::uintmax_t byteBound_ = UINTMAX_MAX;

  // What was read: by whom, how far; and the reports read ahead that the
  // run has not asked for yet (how many at most, their bytes).
  std::map<std::string, std::vector<std::thread::id>> readers_;
  std::map<std::string, int> finished_;
  std::set<std::string> asked_;
  std::set<std::string> measured_;  // by a Files that records them
  std::set<std::string> pending_;
  std::uintmax_t pendingBytes_ = 0;
  std::size_t mostPending_ = 0;
  std::vector<std::string> overBytes_;
  // Where each report was freed; every report made is freed once.
  std::map<std::string, std::vector<std::thread::id>> freedBy_;
  int madeReports_ = 0, freedReports_ = 0;

 private:
  // The fake loader: the file's bytes, or engine::Error for a missing file.
  Result Read(const std::string& path) {
    {
      std::unique_lock lock(mutex_);
      const bool ahead = std::this_thread::get_id() != runThread_;
      readers_[path].push_back(std::this_thread::get_id());
      if (ahead && !asked_.count(path) && pending_.insert(path).second) {
        pendingBytes_ += bytes_[path];
        mostPending_ = std::max(mostPending_, pending_.size());
        if (pending_.size() > 1 && pendingBytes_ > byteBound_)
          overBytes_.push_back(path + ": " + std::to_string(pendingBytes_) + " bytes");
      }
      changed_.notify_all();
      if (!ahead && path == holdRunAt_) changed_.wait_for(lock, kPatience, holdRunUntil_);
      if (ahead && held_.count(path)) changed_.wait_for(lock, kPatience, [&] { return released_; });
    }
    struct Done {
      ReadAheadTest* test;
      const std::string& path;
      ~Done() {
        std::lock_guard lock(test->mutex_);
        ++test->finished_[path];
        test->changed_.notify_all();
      }
    } done{this, path};
    if (const auto found = throws_.find(path); found != throws_.end()) found->second();
    if (!fs::is_regular_file(path)) throw engine::Error(engine::ErrorKind::kIo, "no such report: " + path);
    auto* made = new model::Report;
    made->name = path;
    made->recordSelectionFormula = ReadFile(path);
    {
      std::lock_guard lock(mutex_);
      ++madeReports_;
    }
    return Result(made, [this](const model::Report* report) {
      {
        std::lock_guard lock(mutex_);
        freedBy_[report->name].push_back(std::this_thread::get_id());
        ++freedReports_;
        changed_.notify_all();
      }
      delete report;
    });
  }
};

// The last: room for about one report of the folder (14 bytes) at a time.
const ReadAhead::Bounds kBounds[] = {{1, 1}, {1, 8}, {2, 2}, {3, 4}, {4, 8}, {4, 1}, {3, 6, 20}};

// The run reads every report in the order of the search, either at once or
// waiting each time until the next one is being read ahead.
TEST_F(ReadAheadTest, InOrderEachLoadGivesItsOwnReportReadOnce) {
  for (const bool waits : {false, true})
    for (const ReadAhead::Bounds& bounds : kBounds) {
      SCOPED_TRACE(Describe(bounds) + (waits ? ", the run waits" : ", the run hurries"));
      ForgetReads();
      // The run's first read lasts until a report is read ahead.
      holdRunAt_ = Listed(1);
      holdRunUntil_ = [this] { return ReadsAhead() > 0; };
      {
        ReadAhead ahead(Loader(), OwnFile(), bounds);
        for (std::size_t i = 0; i < listed_.size(); ++i) {
          ExpectOwn(ahead, listed_[i]);
          if (waits && i + 1 < listed_.size()) ExpectBegun(listed_[i + 1]);
        }
      }
      std::lock_guard lock(mutex_);
      for (const std::string& path : listed_) EXPECT_EQ(ReadsOf(path), 1) << path;
      EXPECT_EQ(readers_.size(), listed_.size()) << "a name the run does not audit was read";
      EXPECT_GT(ReadsAhead(), 0);
      // Waited for, every report but the first is read ahead.
      if (waits) {
        for (std::size_t i = 1; i < listed_.size(); ++i) EXPECT_TRUE(ReadAheadOf(listed_[i])) << listed_[i];
      }
    }
}

// The run passes over names, goes back, opens the same report twice, goes
// to another folder and back, opens names that are not listed or do not
// exist: each Load still gives what reading that path gives.
TEST_F(ReadAheadTest, OutOfOrderEachLoadStillGivesItsOwn) {
  const std::vector<std::vector<std::string>> runs = {
      {"r01.rpt", "r03.rpt", "r05.rpt", "r07.rpt", "r09.rpt", "r11.rpt"},
      {"r01.rpt", "R02.rpt", "r09.rpt", "R10.rpt", "r11.rpt", "R12.rpt"},
      {"r05.rpt", "r05.rpt", "R04.rpt", "r01.rpt", "R12.rpt", "R02.rpt", "r03.rpt"},
      {"r01.rpt", "R02.rpt", "sub/q1.rpt", "sub/q2.rpt", "r03.rpt", "R04.rpt", "sub/q3.rpt", "r05.rpt", "R06.rpt"},
      {"r01.rpt", "missing.rpt", "R02.rpt", "R05x.RPT", "R06.rpt", "r07.rpt.bak", "r07.rpt", "sub/none.rpt",
       "R08.rpt"},
      {"R06.rpt", "r07.rpt", "R08.rpt", "r09.rpt", "R10.rpt", "r11.rpt", "R12.rpt"},
      {"R12.rpt", "r01.rpt", "R12.rpt", "r11.rpt"},
  };
  for (const ReadAhead::Bounds& bounds : kBounds)
    for (const std::vector<std::string>& run : runs) {
      std::string names;
      for (const std::string& name : run) names += " " + name;
      SCOPED_TRACE(Describe(bounds) + ":" + names);
      ForgetReads();
      ReadAhead ahead(Loader(), OwnFile(), bounds);
      for (const std::string& name : run) ExpectOwn(ahead, Path(name));
    }
}

// Reports that fail to read, read ahead: the Load of each gives the very
// exception, and the run goes on.
TEST_F(ReadAheadTest, AnExceptionReadAheadReachesTheLoadOfItsPath) {
  throws_[Listed(2)] = [] { throw engine::Error(engine::ErrorKind::kTruncated, "R02.rpt: the file is cut"); };
  throws_[Listed(3)] = [] { throw std::length_error("r03.rpt: too long"); };
  throws_[Listed(6)] = [] { throw engine::Error(engine::ErrorKind::kUnknownHeader, "R06.rpt: unknown record"); };
  for (const ReadAhead::Bounds& bounds : {ReadAhead::Bounds{1, 2}, ReadAhead::Bounds{3, 8}}) {
    SCOPED_TRACE(Describe(bounds));
    ForgetReads();
    // R02 and r03 have failed ahead before the run asks for them.
    holdRunAt_ = Listed(1);
    holdRunUntil_ = [this] { return Finished(Listed(2)) > 0 && Finished(Listed(3)) > 0; };
    ReadAhead ahead(Loader(), OwnFile(), bounds);
    ExpectOwn(ahead, Listed(1));
    try {
      Load(ahead, Listed(2));
      ADD_FAILURE() << "R02.rpt: no exception";
    } catch (const engine::Error& e) {
      EXPECT_EQ(typeid(e), typeid(engine::Error));
      EXPECT_STREQ(e.what(), "R02.rpt: the file is cut");
      EXPECT_EQ(e.kind(), engine::ErrorKind::kTruncated);  // the kind survives the worker
    }
    try {
      Load(ahead, Listed(3));
      ADD_FAILURE() << "r03.rpt: no exception";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "r03.rpt: too long");
    }
    ExpectOwn(ahead, Listed(4));
    ExpectOwn(ahead, Listed(5));
    EXPECT_THROW(Load(ahead, Listed(6)), engine::Error);
    for (int i = 7; i <= 12; ++i) ExpectOwn(ahead, Listed(i));
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(ReadAheadOf(Listed(2)));
    EXPECT_TRUE(ReadAheadOf(Listed(3)));
  }
}

// A report counts from the moment a worker begins it until the run asks
// for it, finished or not; the one the run asked for and waits on is the
// one it holds.
TEST_F(ReadAheadTest, TheReportsReadAheadStayWithinTheirNumber) {
  for (const ReadAhead::Bounds& bounds :
       {ReadAhead::Bounds{4, 1}, ReadAhead::Bounds{4, 2}, ReadAhead::Bounds{4, 3}, ReadAhead::Bounds{1, 3},
        ReadAhead::Bounds{2, 5}}) {
    SCOPED_TRACE(Describe(bounds));
    ForgetReads();
    // The run's first read lasts until the bound is reached.
    holdRunAt_ = Listed(1);
    holdRunUntil_ = [&] { return pending_.size() >= bounds.reports; };
    {
      ReadAhead ahead(Loader(), OwnFile(), bounds);
      for (const std::string& path : listed_) ExpectOwn(ahead, path);
    }
    std::lock_guard lock(mutex_);
    EXPECT_EQ(mostPending_, bounds.reports);
  }
}

// Bound 100 bytes: r05 alone is over it, R10 just at it; r03 and R08 count
// their dump beside them too.
TEST_F(ReadAheadTest, TheBytesReadAheadStayWithinTheirBoundButOneReportIsAlwaysAllowed) {
  struct Sizes {
    std::size_t report, dump;
  };
  const Sizes sizes[] = {{10, 0}, {30, 0}, {30, 20}, {50, 0}, {120, 0}, {10, 0},
                         {60, 0}, {5, 40}, {0, 0},  {100, 0}, {1, 0}, {99, 0}};
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    WriteFile(listed_[i], std::string(sizes[i].report, 'x'));
    if (sizes[i].dump) WriteFile(Beside(listed_[i]), std::string(sizes[i].dump, 'd'));
    bytes_[listed_[i]] = sizes[i].report + sizes[i].dump;
  }
  byteBound_ = 100;
  const ReadAhead::Files withDumps = [](const std::string& path) {
    return std::vector<std::string>{path, Beside(path)};
  };
  // The run's first read lasts until R02 and r03 (80 bytes) are read ahead.
  holdRunAt_ = Listed(1);
  holdRunUntil_ = [this] { return pending_.size() >= 2; };
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    ForgetReads();
    {
      ReadAhead ahead(Loader(), withDumps, {workers, 8, byteBound_});
      for (std::size_t i = 0; i < listed_.size(); ++i) {
        ExpectOwn(ahead, listed_[i]);
        // Once the run has the one before it, the next is always read ahead,
        // r05 too.
        if (i + 1 < listed_.size()) ExpectBegun(listed_[i + 1]);
      }
    }
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(ReadAheadOf(Listed(5)));
    EXPECT_TRUE(overBytes_.empty()) << overBytes_.front();
    EXPECT_GE(mostPending_, 2u);
  }
}

// Dropped while reads are under way: it waits for them, begins none of the
// others (a worker waiting for room under the byte bound included), and
// frees what was read and not taken.
TEST_F(ReadAheadTest, DestroyedWhileReadingItWaitsAndBeginsNoMore) {
  struct Case {
    ReadAhead::Bounds bounds;
    int reading, measured;  // workers held in a read; reports measured by then
  };
  const Case cases[] = {{{1, 4}, 1, 1}, {{3, 6}, 3, 3}, {{2, 4, 20}, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.bounds));
    ForgetReads();
    released_ = false;
    for (const std::string& path : listed_) held_.insert(path);
    const ReadAhead::Files measuring = [this](const std::string& path) {
      std::lock_guard lock(mutex_);
      measured_.insert(path);
      changed_.notify_all();
      return std::vector<std::string>{path};
    };
    auto ahead = std::make_unique<ReadAhead>(Loader(), measuring, c.bounds);
    ExpectOwn(*ahead, Listed(1));
    ASSERT_TRUE(WaitUntil([&] {
      return ReadsAhead() == c.reading && static_cast<int>(measured_.size()) == c.measured;
    }));

    bool destroying = false, destroyed = false;
    std::thread destroyer([&] {
      {
        std::lock_guard lock(mutex_);
        destroying = true;
        changed_.notify_all();
      }
      ahead.reset();
      std::lock_guard lock(mutex_);
      destroyed = true;
      changed_.notify_all();
    });
    ASSERT_TRUE(WaitUntil([&] { return destroying; }));
    // Nothing shows when the destructor has begun; this leaves it the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    if (!WaitUntil([&] { return destroyed; })) {
      std::fprintf(stderr, "the ReadAhead is not destroyed: it hangs\n");
      std::abort();
    }
    destroyer.join();
    std::lock_guard lock(mutex_);
    EXPECT_EQ(ReadsAhead(), c.reading) << "a read began after the destruction did";
    for (int i = 2; i <= c.reading + 1; ++i) EXPECT_EQ(Finished(Listed(i)), 1) << Listed(i);
    held_.clear();
    measured_.clear();
  }
}

// Dropped at once, or with every read done and none taken (one of them an
// exception): nothing hangs or leaks.
TEST_F(ReadAheadTest, DestroyedIdleOrWithResultsNotTaken) {
  throws_[Listed(3)] = [] { throw engine::Error(engine::ErrorKind::kMalformed, "r03.rpt: bad"); };
  { ReadAhead unused(Loader(), OwnFile(), {3, 4}); }
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(readers_.empty());
  }
  {
    ReadAhead ahead(Loader(), OwnFile(), {2, 4});
    ExpectOwn(ahead, Listed(1));
    ASSERT_TRUE(WaitUntil([&] {
      for (int i = 2; i <= 5; ++i)
        if (Finished(Listed(i)) == 0) return false;
      return true;
    }));
  }
  std::lock_guard lock(mutex_);
  EXPECT_EQ(readers_.size(), 5u);
}

// A report that the run lets go of is freed on a worker; once the
// ReadAhead is gone, where the run lets go of it.
TEST_F(ReadAheadTest, AReportLetGoIsFreedOnAWorkerOrOnceTheReadAheadIsGoneByTheRun) {
  Result kept;
  {
    ReadAhead ahead(Loader(), OwnFile(), {2, 4});
    for (int i = 1; i <= 4; ++i) ExpectOwn(ahead, Listed(i));
    kept = Load(ahead, Listed(5));
    ASSERT_TRUE(WaitUntil([&] {
      for (int i = 1; i <= 4; ++i)
        if (!freedBy_.count(Listed(i))) return false;
      return true;
    }));
    std::lock_guard lock(mutex_);
    for (int i = 1; i <= 4; ++i) {
      ASSERT_EQ(freedBy_[Listed(i)].size(), 1u) << Listed(i);
      EXPECT_NE(freedBy_[Listed(i)].front(), runThread_) << Listed(i);
    }
    EXPECT_FALSE(freedBy_.count(Listed(5)));
  }
  EXPECT_EQ(kept->name, Listed(5));
  kept.reset();
  std::lock_guard lock(mutex_);
  ASSERT_EQ(freedBy_[Listed(5)].size(), 1u);
  EXPECT_EQ(freedBy_[Listed(5)].front(), runThread_);
}

// A run asked to stop waits for no reading: the Load that waits for a
// report read ahead gives up, and the ReadAhead goes while its workers are
// still held in their reads, which end on their own once let go.
TEST_F(ReadAheadTest, AbandonedItWaitsForNoReadingUnderWay) {
  for (const std::string& path : listed_) held_.insert(path);
  std::atomic<bool> abandoned = false;
  auto ahead = std::make_unique<ReadAhead>(Loader(), OwnFile(), ReadAhead::Bounds{2, 4}, [&] { return abandoned.load(); });
  ExpectOwn(*ahead, Listed(1));
  ASSERT_TRUE(WaitUntil([&] { return ReadsAhead() == 2; }));

  bool interrupted = false;
  std::thread run([&] {
    try {
      ahead->Load(Listed(2));
    } catch (const platform::Interrupted&) {
      std::lock_guard lock(mutex_);
      interrupted = true;
      changed_.notify_all();
    }
  });
  abandoned = true;
  run.join();
  EXPECT_TRUE(interrupted);
  ahead.reset();
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(Finished(Listed(2)) + Finished(Listed(3)), 0) << "the ReadAhead waited for its workers";
    EXPECT_EQ(ReadsAhead(), 2) << "a read began after the ReadAhead went";
    released_ = true;
    changed_.notify_all();
  }
  // Nothing of the test is touched once the reads are done and freed.
  EXPECT_TRUE(WaitUntil([&] {
    return Finished(Listed(2)) == 1 && Finished(Listed(3)) == 1 && freedReports_ == madeReports_;
  }));
  held_.clear();
}

// Built but disabled on purpose: it fails today. A report read ahead and
// then saved again or removed is given as it was read, a few reports
// before its turn (see the README). Checking its files again at its turn would cost the
// run's own thread two stats per report; kept should the check be wanted.
TEST_F(ReadAheadTest, DISABLED_AReportChangedAfterItWasReadAheadGivesWhatReadingItNowGives) {
  ReadAhead ahead(Loader(), OwnFile(), {1, 2});
  ExpectOwn(ahead, Listed(1));
  ASSERT_TRUE(WaitUntil([&] { return Finished(Listed(2)) > 0 && Finished(Listed(3)) > 0; }));
  WriteFile(Listed(2), "report R02.rpt, saved again");
  fs::remove(Listed(3));
  ExpectOwn(ahead, Listed(2));
  ExpectOwn(ahead, Listed(3));
}

}  // namespace
}  // namespace oskaran::testing
