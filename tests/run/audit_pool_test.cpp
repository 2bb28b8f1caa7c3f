// Walking report files on worker threads changes nothing a run writes:
// the audit of a folder with workers gives the status, console output and
// run log (byte for byte, date and time masked) of the audit that walks
// every report on the run's thread, with the walk's own errors in their
// places; and the files walked at once stay within their bound, more than
// one at once with several workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/dump/dump_reader.h"
#include "engine/files/file_engine.h"
#include "engine/model/model_engine.h"
#include "files.h"
#include "in_process_run.h"
#include "shared_files.h"
#include "temp_dir.h"
#include "test_system.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(OSKARAN_SOURCE_DIR) / "examples";

InProcessRun RunWithWorkers(unsigned workers, const fs::path& reports, const fs::path& work, bool nativeReading,
                            const std::vector<std::string>& extra = {}, platform::System* system = nullptr) {
  files::FileEngineOptions options;
  options.workers = workers;
  options.nativeReading = nativeReading;
  fs::remove(work / "out.log");
  return RunInProcess(reports, work, options, extra, nullptr, system);
}

// The run with no workers, after checking that one, then three workers
// give the same.
InProcessRun ExpectSameWithWorkers(const fs::path& reports, bool nativeReading = true,
                                     const std::vector<std::string>& extra = {}, platform::System* system = nullptr) {
  TempDir work;
  const InProcessRun alone = RunWithWorkers(0, reports, work.path(), nativeReading, extra, system);
  for (const unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const InProcessRun ahead = RunWithWorkers(workers, reports, work.path(), nativeReading, extra, system);
    EXPECT_EQ(ahead.status, alone.status);
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.log, alone.log);
  }
  return alone;
}

TEST(AuditPoolRun, CorpusFoldersGiveTheSameRunAndTheirExpectedLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  struct Folder {
    fs::path reports, expected;
    bool nativeReading;
  };
  const fs::path samples = SharedCorpus() / "rpt-samples";
  std::vector<Folder> folders = {
      {SharedCorpus() / "boyum", SharedCorpus() / "boyum.native.expected.log", true},
      {SharedCorpus() / "boyum", SharedCorpus() / "boyum.expected.log", false},
  };
  for (const char* folder : {"meridian-executive", "meridian-probes", "meridian-projects", "meridian-template",
                             "parking", "synthetic", "typography"})
    folders.push_back({samples / folder, samples / (std::string(folder) + ".expected.log"), true});
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.expected.filename().string());
    ASSERT_TRUE(fs::is_regular_file(folder.expected));
    const InProcessRun run = ExpectSameWithWorkers(folder.reports, folder.nativeReading);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.log, ReadFile(folder.expected));
  }
}

// Three rounds of: good dumps, a good native file, a damaged native file
// alone and one with a dump beside it, a placeholder without its dump, a
// cut dump, an empty file, a folder named like a report, and names the run
// passes over; case mixed, so that the search's order is not the bytes'.
TEST(AuditPoolRun, AMixedFolderGivesTheSameRun) {
  TempDir reports;
  const std::string native = ReadFile(kExamples / "Livraisons.rpt");
  const std::string cut = native.substr(0, native.size() / 2);
  const std::string placeholder = ReadFile(kExamples / "Unplaced.rpt");
  for (const char* round : {"1", "2", "3"}) {
    const auto at = [&](const std::string& name) { return reports / (round + name); };
    fs::copy_file(kExamples / "Clean.rpt", at("a_Clean.rpt"));
    WriteFile(at("B_Livraisons.rpt"), native);
    fs::copy_file(kExamples / "Unplaced.rpt", at("c_Unplaced.rpt"));
    fs::copy_file(kExamples / "Unplaced.xml", at("c_Unplaced.xml"));
    WriteFile(at("D_Cut.rpt"), cut);
    WriteFile(at("e_CutWithDump.rpt"), cut);
    fs::copy_file(kExamples / "TwoSubreports.xml", at("e_CutWithDump.xml"));
    fs::copy_file(kExamples / "NoDump.rpt", at("F_NoDump.rpt"));
    WriteFile(at("g_CutDump.rpt"), placeholder);
    WriteFile(at("g_CutDump.xml"), ReadFile(kExamples / "Unplaced.xml").substr(0, 500));
    fs::copy_file(kExamples / "MissingSubreport.rpt", at("H_MissingSubreport.rpt"));
    fs::copy_file(kExamples / "MissingSubreport.xml", at("H_MissingSubreport.xml"));
    WriteFile(at("i_Empty.rpt"), "");
    fs::create_directory(at("J_Folder.rpt"));
    // Passed over: not named *.rpt, or not in lower case.
    fs::copy_file(kExamples / "Clean.rpt", at("k_Clean.RPT"));
    fs::copy_file(kExamples / "Clean.rpt", at("l_Clean.rpt.bak"));
    WriteFile(at("m_Notes.txt"), "notes");
  }

  const InProcessRun run = ExpectSameWithWorkers(reports.path());
  EXPECT_EQ(run.status, 0);
  // Each round: D_Cut, F_NoDump, g_CutDump, H_MissingSubreport, i_Empty and
  // J_Folder fail; 30 reports in all, none of the names passed over.
  EXPECT_NE(run.log.find("Erreur de traitement = 18\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find(" sur un total de 30 \xE9tats\n"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("k_Clean"), std::string::npos);
  EXPECT_NE(run.log.find("- 3e_CutWithDump.rpt\n   * mainReport :  OK \n   * Ventes par agence :  OK \n"),
            std::string::npos)
      << run.log;

  // /JOBS: sets the workers, none to many.
  TempDir work;
  const InProcessRun alone = RunWithWorkers(0, reports.path(), work.path(), true);
  for (const char* jobs : {"/JOBS:0", "/jobs:2", "/JOBS:16"}) {
    SCOPED_TRACE(jobs);
    fs::remove(work.path() / "out.log");
    const InProcessRun asked = RunInProcess(reports.path(), work.path(), {}, {jobs});
    EXPECT_EQ(asked.status, alone.status);
    EXPECT_EQ(asked.console, alone.console);
    EXPECT_EQ(asked.log, alone.log);
  }

  // The folder named with a separator at its end: paths "<folder>//<name>".
  const InProcessRun slashed = ExpectSameWithWorkers(reports.path().string() + "/");
  EXPECT_EQ(slashed.log, run.log);
}

// A file whose lines the run log refuses past its bound gives the same
// log, cut at the same line, whether its events were kept by a worker
// (which keeps only what the log could take) or written as they came.
TEST(AuditPoolRun, AFileTheLogRefusesIsCutAtTheSameLine) {
  TempDir reports;
  std::string dump = ReadFile(kExamples / "Unplaced.xml");
  const std::string open = "<RecordSelectionFormula>", close = "</RecordSelectionFormula>";
  const std::size_t at = dump.rfind(open) + open.size();  // the main report's, after its subreports
  std::string formula;
  for (int i = 0; i < 60000; ++i) formula += "{T.F" + std::to_string(i) + "} ";
  dump.replace(at, dump.find(close, at) - at, formula);
  WriteFile(reports / "Many.xml", dump);
  fs::copy_file(kExamples / "Unplaced.rpt", reports.path() / "Many.rpt");
  fs::copy_file(kExamples / "Clean.rpt", reports.path() / "Other.rpt");
  const InProcessRun run = ExpectSameWithWorkers(reports.path());
  EXPECT_NE(run.log.find("[SERROR] {processing report}"), std::string::npos);
  EXPECT_NE(run.log.find("- Other.rpt\n"), std::string::npos);
}

// The walk's errors between files keep their places: every search ends
// badly (error 14 after its files) and one subfolder cannot be searched
// (error 16), with /RECURSE and the outputs asked for.
TEST(AuditPoolRun, TheWalksErrorsKeepTheirPlacesAmongTheFiles) {
  TempDir reports;
  for (const char* folder : {"", "a", "a/deep", "b", "c"}) {
    fs::create_directories(reports.path() / folder);
    for (const char* name : {"1.rpt", "2.rpt"}) {
      fs::copy_file(kExamples / "Unplaced.rpt", reports.path() / folder / name);
      fs::copy_file(kExamples / "Unplaced.xml", (reports.path() / folder / name).replace_extension(".xml"));
    }
  }
  TempDir outputs;
  TestSystem system;
  system.listingEnd = platform::ListingEnd::kOther;
  system.failListing[(reports.path() / "b").string()] = platform::ListingEnd::kAccessDenied;
  const InProcessRun run = ExpectSameWithWorkers(
      reports.path(), true,
      {"/RECURSE", "/JSON:" + (outputs.path() / "out.json").string(), "/SARIF:" + (outputs.path() / "out.sarif").string()},
      &system);
  EXPECT_NE(run.log.find("- a/2.rpt\n"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("- b/1.rpt\n"), std::string::npos) << run.log;
  // After the top folder's files, before those of a/.
  const std::size_t top = run.log.find("- 2.rpt\n");
  const std::size_t error = run.log.find("[SERROR]", top);
  EXPECT_LT(error, run.log.find("- a/1.rpt\n")) << run.log;
}

// An engine whose worker applications count the walks under way, each a
// little slow; every report is counted as the bytes of a ballast file
// more than its files, so that the bytes bound shows, and tells that it
// held as much as held says, or nothing when held is 0. With company, a
// report other than the first (which goes alone: nothing is known yet of
// what walks hold) is opened only once another is being opened beside it:
// a pool that walks one file at a time never gets there, and gives up
// waiting after a deadline.
class CountingEngine final : public engine::Provider {
 public:
  CountingEngine(unsigned workers, fs::path ballast, std::uint64_t held = 0, bool company = false)
      : workers_(workers), ballast_(std::move(ballast)), held_(held), company_(company) {}
  platform::HResult CreateDispatch(const char* progId, engine::Handle& out) override {
    files::FileEngineOptions options;
    options.workers = 0;
    return files::FileEngine(RealSystem(), options).CreateDispatch(progId, out);
  }
  std::vector<std::string> FilesRead(const std::string& path, const platform::ListedNames* = nullptr) const override {
    return {path, dump::DumpPathBeside(path), ballast_.string()};
  }
  unsigned AuditWorkers() const override { return workers_; }
  platform::HResult CreateWorkerDispatch(const char*, engine::Handle& out) override {
    out = model::CreateApplication([this](const std::string& path) {
      {
        std::unique_lock lock(mutex_);
        most_ = std::max(most_, ++underWay_);
        const bool first = opened_++ == 0;
        met_.notify_all();
        if (company_ && !first && !gaveUp_) {
          gaveUp_ = !met_.wait_for(lock, std::chrono::seconds(30), [&] { return most_ >= 2; });
        } else {
          lock.unlock();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          lock.lock();
        }
        --underWay_;
      }
      auto report = std::make_shared<model::Report>(*files::LoadReport(RealSystem(), path));
      report->decodedBytes = held_ / model::kHeldPerDecodedByte;
      return std::shared_ptr<const model::Report>(std::move(report));
    });
    return platform::kS_OK;
  }

  int most() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  unsigned workers_;
  fs::path ballast_;
  std::uint64_t held_;
  bool company_;
  mutable std::mutex mutex_;
  std::condition_variable met_;  // a report begun
  int underWay_ = 0;
  int most_ = 0;
  int opened_ = 0;
  bool gaveUp_ = false;
};

// Twelve copies of examples/Unplaced.
void WriteTwelveReports(const fs::path& reports) {
  for (int i = 0; i < 12; ++i) {
    const fs::path report = reports / ("R" + std::to_string(i) + ".rpt");
    fs::copy_file(kExamples / "Unplaced.rpt", report);
    fs::copy_file(kExamples / "Unplaced.xml", fs::path(report).replace_extension(".xml"));
  }
}

// More than one file is walked at once with several workers, and the run
// is the same.
TEST(AuditPoolRun, SeveralWorkersWalkSeveralFilesAtOnce) {
  TempDir reports;
  WriteTwelveReports(reports.path());
  TempDir work;
  const InProcessRun alone = RunWithWorkers(0, reports.path(), work.path(), true);
  const fs::path ballast = work.path() / "ballast";
  WriteFile(ballast.string(), "");
  CountingEngine engines(3, ballast, 0, true);
  fs::remove(work.path() / "out.log");
  const InProcessRun run = RunInProcess(reports.path(), work.path(), {}, {}, &engines);
  EXPECT_EQ(run.log, alone.log);
  EXPECT_GE(engines.most(), 2);
}

TEST(AuditPoolRun, TheFilesWalkedAtOnceStayWithinTheirNumberAndBytes) {
  TempDir reports;
  WriteTwelveReports(reports.path());
  TempDir work;
  const InProcessRun alone = RunWithWorkers(0, reports.path(), work.path(), true);
  struct Case {
    std::size_t ballast;  // bytes counted for each report beside its files
    int most;             // walks under way at once, at most
    std::uint64_t held = 0;  // what each report tells it held, when set
  };
  // The bound is 16 MiB: three reports of 5 MiB fit, a report of 20 MiB
  // goes alone (the oldest always goes ahead); three workers at most.
  // Where the engine tells what each held, the walks under way may hold
  // 16 MiB, or twice what one held: 30 MiB held each goes two at a time,
  // 1 MiB each goes as the workers allow, whatever the files' bytes.
  for (const Case c : {Case{0, 3}, Case{std::size_t{5} << 20, 3}, Case{std::size_t{7} << 20, 2},
                       Case{std::size_t{20} << 20, 1}, Case{0, 2, std::uint64_t{30} << 20},
                       Case{std::size_t{20} << 20, 3, std::uint64_t{1} << 20}}) {
    SCOPED_TRACE(std::to_string(c.ballast) + " " + std::to_string(c.held));
    const fs::path ballast = work.path() / "ballast";
    WriteFile(ballast.string(), "");
    fs::resize_file(ballast, c.ballast);
    CountingEngine engines(3, ballast, c.held);
    fs::remove(work.path() / "out.log");
    const InProcessRun run = RunInProcess(reports.path(), work.path(), {}, {}, &engines);
    EXPECT_EQ(run.log, alone.log);
    EXPECT_LE(engines.most(), c.most);
    EXPECT_GE(engines.most(), 1);
  }
}

}  // namespace
}  // namespace oskaran::testing
