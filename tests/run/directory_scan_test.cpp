// Which entries of the directory reach the report walk, and in what order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run/directory_scan.h"
#include "console_texts.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

TEST(StripQuotes, DropsOneTrailingThenOneLeadingQuote) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"dir", "dir"},
      {"dir\"", "dir"},
      {"\"dir\"", "dir"},
      {"\"dir", "dir"},
      {"\"", ""},
      {"\"\"", ""},
      {"dir\"\"", "dir\""},
      {"d\"i\"r", "d\"i\"r"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run::StripQuotes(text), expected) << text;
}

class DirectoryScanTest : public RunFixture {};

TEST_F(DirectoryScanTest, FilesComeInTheOrderUsersSeeOnWindows) {
  const char* names[] = {"b.rpt", "_z.rpt", "a.rpt", "Ab.rpt", "a_.rpt", "A.rpt", "\xC3\xA9.rpt"};
  for (const char* name : names) {
    AddFiles({name});
    engine.AddReport(name);
  }
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.console,
            kBegin + "  reports/A.rpt\n  reports/a.rpt\n  reports/Ab.rpt\n  reports/a_.rpt\n"
            "  reports/b.rpt\n  reports/_z.rpt\n  reports/\xC3\xA9.rpt\n" + kSuccess);
}

TEST_F(DirectoryScanTest, OnlyNamesEndingExactlyInDotRptAreWalked) {
  AddFiles({"X.RPT", "y.Rpt", "notes.txt", "z.rpt.bak", "rpt"});
  fs::create_directory("reports/old.rpt");  // a folder is handed over like a file
  engine.AddReport("old.rpt");
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.console, kBegin + "  reports/old.rpt\n" + kSuccess);
  EXPECT_NE(r.log.find("\n- old.rpt\n   * mainReport :  OK \n"), std::string::npos) << r.log;
}

TEST_F(DirectoryScanTest, EngineIsStartedWhenTheSearchFindsAnEntryEvenIfNoneIsAReport) {
  AddFiles({"X.RPT"});
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + kSuccess);
  EXPECT_NE(r.log.find("-\n\nListe des \xE9tats trait\xE9s :\n\n---"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("= 0 sur un total de 0 \xE9tats\n"), std::string::npos);
  EXPECT_EQ(engine.CanCloseCalls(), 1);
}

TEST_F(DirectoryScanTest, QuotesAroundTheDirectoryAreDropped) {
  AddFiles({"A.rpt"});
  engine.AddReport("A.rpt");
  for (const char* directory : {"/DIR:reports\"", "/DIR:\"reports\""}) {
    SCOPED_TRACE(directory);
    const RunResult r = Run({directory, "/OUT:out.log"});
    EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kSuccess);
  }
}

TEST_F(DirectoryScanTest, DirectoryThatIsAFileCannotBeSearched) {
  std::ofstream("plain").put('x');
  const RunResult r = Run({"/DIR:plain", "/OUT:out.log"});
  EXPECT_EQ(r.status, 15);
  EXPECT_NE(r.log.find("\n[SERROR] FindFirstFile : code=3.\nProcess failed : \n"), std::string::npos) << r.log;
}

// A link named x.rpt that leads nowhere is one report file that cannot be
// read; the folder's search goes on over it.
TEST_F(DirectoryScanTest, ADanglingLinkIsAReportThatCannotBeRead) {
  AddFiles({"A.rpt", "B.rpt"});
  engine.AddReport("A.rpt");
  engine.AddReport("B.rpt");
  fs::create_symlink("missing", "reports/AB.rpt");
  for (const char* recurse : {"", "/RECURSE"}) {
    SCOPED_TRACE(recurse);
    std::vector<std::string> arguments = {"/DIR:reports", "/OUT:out.log"};
    if (*recurse) arguments.push_back(recurse);
    const RunResult r = Run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n  reports/AB.rpt\n  reports/B.rpt\n" + kErrors);
    EXPECT_EQ(TotalsOf(r.log), "1 0 0/3");
  }
}

// Folders nested below reports/ until their path is longer than PATH_MAX,
// made and removed through descriptors, as no path reaches the deepest.
class DeepFolders {
 public:
  DeepFolders(const std::string& top, const std::string& name, std::size_t levels) : name_(name) {
    fds_.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < levels && fds_.back() >= 0; ++i) {
      if (mkdirat(fds_.back(), name.c_str(), 0700) != 0) break;
      fds_.push_back(openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  ~DeepFolders() {
    for (const auto& [level, file] : files_) unlinkat(fds_[level], file.c_str(), 0);
    for (std::size_t i = fds_.size(); i-- > 0;) {
      if (i + 1 < fds_.size()) unlinkat(fds_[i], name_.c_str(), AT_REMOVEDIR);
      if (fds_[i] >= 0) close(fds_[i]);
    }
  }
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;

  std::size_t levels() const { return fds_.size() - 1; }
  // An empty file named name in the folder of that level (0: the top).
  void AddFile(std::size_t level, const std::string& name) {
    const int fd = openat(fds_.at(level), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    files_.emplace_back(level, name);
  }

 private:
  std::string name_;
  std::vector<int> fds_;
  std::vector<std::pair<std::size_t, std::string>> files_;
};

// The descriptors the process may open, beside those it holds, lowered to
// `more` for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t more) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlim_t highest = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
      highest = std::max<rlim_t>(highest, std::stoul(entry.path().filename().string()));
    rlimit lowered = before_;
    lowered.rlim_cur = std::min(highest + 1 + more, before_.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit before_{};
};

// A subfolder whose path is longer than the system takes is a folder that
// cannot be searched for that reason, with Windows' code for it, not one
// that is missing.
TEST_F(DirectoryScanTest, AFolderWhosePathIsTooLongIsOneErrorOfItsOwn) {
  AddFiles({"top.rpt"});
  engine.AddReport("top.rpt");
  const std::string name(250, 'n');
  const std::size_t levels = PATH_MAX / (name.size() + 1) + 1;
  const DeepFolders deep("reports", name, levels);
  ASSERT_EQ(deep.levels(), levels);
  std::string listable = "reports";
  while (listable.size() + 1 + name.size() < PATH_MAX) listable += "/" + name;
  const std::string tooLong = listable + "/" + name;
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/RECURSE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/top.rpt\n" + kErrors);
  EXPECT_EQ(r.errors, "oskaran: cannot search the folder " + tooLong + ": path too long\n"
                      "oskaran: 1 report files, 1 processing errors, 0 unplaced fields, 0 invalid reports\n");
  EXPECT_NE(r.log.find("\n[SERROR] FindFirstFile : code=206. " + tooLong + "\n"), std::string::npos) << r.log;
  // Listed from its parent, the folder is searched: no path names it.
  platform::HostSystem host;
  const RunResult onHost = Run({"/DIR:reports", "/OUT:out.log", "/RECURSE"}, nullptr, &host);
  EXPECT_EQ(onHost.status, 0);
  EXPECT_EQ(onHost.console, kBegin + "  reports/top.rpt\n" + kSuccess);
  EXPECT_EQ(onHost.errors, "oskaran: 1 report files, 0 processing errors, 0 unplaced fields, 0 invalid reports\n");
}

// A tree a thousand folders deep, walked from each folder's parent with
// few descriptors to spare, gives the run that the walk by paths gives.
TEST_F(DirectoryScanTest, ADeepTreeWalkedFromParentsIsTheTreeWalkedByPaths) {
  constexpr std::size_t kLevels = 1000;
  DeepFolders deep("reports", "d", kLevels);
  ASSERT_EQ(deep.levels(), kLevels);
  DeepFolders beside("reports", "b", 3);
  // A folder's own files, then its subfolders in the search's order.
  std::string walked = "  reports/L.rpt\n  reports/b/b/b/B.rpt\n";
  for (const std::size_t level : {std::size_t{0}, std::size_t{1}, std::size_t{500}, kLevels}) {
    deep.AddFile(level, "L.rpt");
    std::string folder = "reports";
    for (std::size_t i = 0; i < level; ++i) folder += "/d";
    if (level != 0) walked += "  " + folder + "/L.rpt\n";
  }
  beside.AddFile(3, "B.rpt");
  engine.AddReport("L.rpt");
  engine.AddReport("B.rpt");
  const RunResult byPaths = Run({"/DIR:reports", "/OUT:out.log", "/RECURSE"});
  platform::HostSystem host;
  RunResult fromParents;
  {
    const DescriptorLimit limit(64);
    fromParents = Run({"/DIR:reports", "/OUT:out.log", "/RECURSE"}, nullptr, &host);
  }
  EXPECT_EQ(byPaths.status, 0);
  EXPECT_EQ(byPaths.console, kBegin + walked + kSuccess);
  EXPECT_EQ(fromParents.status, byPaths.status);
  EXPECT_EQ(fromParents.console, byPaths.console);
  EXPECT_EQ(fromParents.errors, byPaths.errors);
  EXPECT_EQ(fromParents.log, byPaths.log);
}

}  // namespace
}  // namespace oskaran::testing
