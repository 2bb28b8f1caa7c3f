// The directory scan over a tree held in memory: which files reach the
// report walk and in what order, /RECURSE, folders that cannot be listed
// and listings that end badly, each folder listed once, and the check that
// the run log is none of the files the run reads. Nothing of the tree is
// on disk; the run log is /dev/null.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "memory_system.h"
#include "run/run_driver.h"
#include "test_engine.h"

namespace oskaran::testing {
namespace {

using platform::ListingEnd;

const std::string kBegin = "\nProcess begins...\n";
const std::string kSuccess = "...Process ends\nDone -> Success\n";
const std::string kErrors = "...Process ends\nDone -> Errors detected [See /dev/null for log execution file ]\n";

struct Outcome {
  int status = -1;
  std::string console;
  std::string errors;
};

class MemoryScanTest : public ::testing::Test {
 protected:
  // A report file the engine serves by its name.
  void AddReport(const std::string& path) {
    tree.AddFile(path);
    engine.AddReport(path.substr(path.rfind('/') + 1));
  }

  Outcome Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> texts = {"oskaran", "/DIR:reports", "/OUT:/dev/null"};
    texts.insert(texts.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const std::string& text : texts) argv.push_back(text.c_str());
    argv.push_back(nullptr);
    std::ostringstream console, errors;
    Outcome outcome;
    outcome.status = run::RunOskaran(static_cast<int>(texts.size()), argv.data(), tree, engine, console, errors);
    outcome.console = console.str();
    outcome.errors = errors.str();
    return outcome;
  }

  void TearDown() override {
    EXPECT_EQ(engine.LiveObjects(), 0);
    EXPECT_EQ(engine.ThreadStarts(), 0);
  }

  MemorySystem tree;
  TestEngine engine;
};

TEST_F(MemoryScanTest, FilesEndingExactlyInRptAreAuditedInTheListingsOrderFromOneListing) {
  for (const char* name : {"b.rpt", "A.rpt", ".rpt"}) AddReport(std::string("reports/") + name);
  // Found by a search of "*.rpt", but not ending exactly in ".rpt".
  tree.AddFile("reports/C.RPT");
  tree.AddFile("reports/d.Rpt");
  tree.AddFile("reports/e.rpt.bak");
  tree.AddFile("reports/f.rptx");
  tree.AddFolder("reports/sub");
  AddReport("reports/sub/below.rpt");
  const Outcome r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/b.rpt\n  reports/A.rpt\n  reports/.rpt\n" + kSuccess);
  EXPECT_EQ(tree.Listings("reports"), 1) << "listed once, for the check of the run log and the walk";
  EXPECT_EQ(tree.Listings("reports/sub"), 0);
}

TEST_F(MemoryScanTest, OnlyNamesThatASearchOfRptFindsStartTheScan) {
  // X.RPT is found without regard to case, then passed over.
  tree.AddFile("reports/X.RPT");
  const Outcome upper = Run();
  EXPECT_EQ(upper.status, 0);
  EXPECT_EQ(upper.console, kBegin + kSuccess);
  // Nothing found at all: the search could not start (error 15, code 2).
  MemorySystem other;
  other.AddFile("reports/X.rpt.bak");
  other.AddFolder("reports/Y.rpt.d");
  std::ostringstream console, errors;
  const char* argv[] = {"oskaran", "/DIR:reports", "/OUT:/dev/null", nullptr};
  EXPECT_EQ(run::RunOskaran(3, argv, other, engine, console, errors), 15);
  EXPECT_EQ(errors.str(),
            "oskaran: cannot search reports/*.rpt: no entry matches\n"
            "oskaran: the folder has no report file of its own but has subfolders: /RECURSE audits them\n");
}

TEST_F(MemoryScanTest, RecurseWalksEachFolderOnceDepthFirstInTheListingsOrder) {
  AddReport("reports/top.rpt");
  tree.AddFolder("reports/z");
  AddReport("reports/z/one.rpt");
  tree.AddFolder("reports/a");
  AddReport("reports/a/two.rpt");
  tree.AddFolder("reports/a/deep");
  AddReport("reports/a/deep/three.rpt");
  tree.AddFolderLink("reports/a/deep/up", "reports");  // a loop
  tree.AddFolderLink("reports/again", "reports/z");    // a folder seen already
  AddReport("reports/last.rpt");
  const Outcome r = Run({"/RECURSE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin +
                           "  reports/top.rpt\n  reports/last.rpt\n  reports/z/one.rpt\n  reports/a/two.rpt\n"
                           "  reports/a/deep/three.rpt\n" +
                           kSuccess);
  for (const char* folder : {"reports", "reports/z", "reports/a", "reports/a/deep"})
    EXPECT_EQ(tree.Listings(folder), 1) << folder;
  EXPECT_EQ(tree.Listings("reports/a/deep/up"), 0);
  EXPECT_EQ(tree.Listings("reports/again"), 0);
}

TEST_F(MemoryScanTest, AFolderThatCannotBeListedIsOneErrorAndNothingBelowIt) {
  AddReport("reports/top.rpt");
  tree.AddFolder("reports/locked");
  AddReport("reports/locked/hidden.rpt");
  tree.AddFolder("reports/locked/below");
  AddReport("reports/open/seen.rpt");
  tree.FailListing("reports/locked", ListingEnd::kAccessDenied);
  const Outcome r = Run({"/RECURSE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/top.rpt\n  reports/open/seen.rpt\n" + kErrors);
  EXPECT_EQ(r.errors,
            "oskaran: cannot search the folder reports/locked: access denied\n"
            "oskaran: 2 report files, 1 processing errors, 0 unplaced fields, 0 invalid reports\n");
  EXPECT_EQ(tree.Listings("reports/locked/below"), 0);
}

// The kind the listing gives is the code the run's texts show.
TEST_F(MemoryScanTest, WhyTheDirectoryCannotBeListedIsTold) {
  struct Case {
    ListingEnd why;
    std::string told;
  };
  for (const Case& c : std::vector<Case>{{ListingEnd::kNotFound, "no such folder"},
                                         {ListingEnd::kPathTooLong, "path too long"},
                                         {ListingEnd::kAccessDenied, "access denied"},
                                         {ListingEnd::kOther, "system error 59"}}) {
    SCOPED_TRACE(c.told);
    MemorySystem failing;
    failing.AddFile("reports/A.rpt");
    failing.FailListing("reports", c.why);
    std::ostringstream console, errors;
    const char* argv[] = {"oskaran", "/DIR:reports", "/OUT:/dev/null", "/RECURSE", nullptr};
    EXPECT_EQ(run::RunOskaran(4, argv, failing, engine, console, errors), 15);
    EXPECT_EQ(console.str(), kBegin);
    EXPECT_EQ(errors.str(), "oskaran: cannot search reports/*.rpt: " + c.told + "\n");
  }
}

TEST_F(MemoryScanTest, AListingThatEndsBadlyIsAnErrorAfterItsFiles) {
  AddReport("reports/A.rpt");
  AddReport("reports/B.rpt");
  tree.EndListing("reports", ListingEnd::kOther);
  const Outcome r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n  reports/B.rpt\n" + kErrors);
  EXPECT_EQ(r.errors,
            "oskaran: the search of reports/*.rpt ended early: system error 59\n"
            "oskaran: 2 report files, 1 processing errors, 0 unplaced fields, 0 invalid reports\n");
}

TEST_F(MemoryScanTest, TheRunLogIsNoneOfTheFilesTheRunReads) {
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  const platform::FileId log{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  AddReport("reports/A.rpt");
  AddReport("reports/sub/B.rpt");
  tree.SetIdentity("reports/sub/B.rpt", log);
  const Outcome plain = Run();
  EXPECT_EQ(plain.status, 0) << "B.rpt is read only with /RECURSE";
  const long operations = engine.Operations();
  const Outcome r = Run({"/RECURSE"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.console, kBegin + "[SERROR] Impossible to open/create /dev/null file.\n");
  EXPECT_EQ(engine.Operations(), operations) << "no report was opened";
}

// The files read are looked up by their index alone; one whose index is
// the run log's, on another volume, is another file.
TEST_F(MemoryScanTest, AFileWithTheRunLogsIndexOnAnotherVolumeIsAnotherFile) {
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  AddReport("reports/A.rpt");
  tree.SetIdentity("reports/A.rpt", {static_cast<std::uint64_t>(info.st_dev) + 1,
                                     static_cast<std::uint64_t>(info.st_ino)});
  const Outcome r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kSuccess);
}

}  // namespace
}  // namespace oskaran::testing
