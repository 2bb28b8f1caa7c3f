// A long run over many dumps, stopped from outside: every line that it
// wrote before it was killed is in the log, whole, and a second run on the
// same log while it goes on is refused and disturbs nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "console_texts.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kReports = 1500;

class LongRunTest : public ::testing::Test {
 protected:
  // Reports that each write one unplaced field, and the log of a whole run.
  static void SetUpTestSuite() {
    reports_ = new TempDir;
    for (int i = 0; i < kReports; ++i)
      WriteFile(*reports_ / (std::string("R").append(std::to_string(10000 + i)).append(".rpt")),
                "<Report><DataDefinition><RecordSelectionFormula>{Orders.Amount} &gt; 0</RecordSelectionFormula>"
                "</DataDefinition><ReportDefinition><Areas><Area Name=\"A\"><Sections><Section Name=\"S\">"
                "<ReportObjects><FieldObject Name=\"F\" DataSource=\"{Orders.Id}\"/></ReportObjects></Section>"
                "</Sections></Area></Areas></ReportDefinition></Report>");
    TempDir work;
    const ToolRun whole = RunTool(reports_->path(), work.path());
    EXPECT_EQ(whole.status, 0);
    wholeLog_ = new std::string(MaskHeader(whole.log));
  }
  static void TearDownTestSuite() {
    delete reports_;
    delete wholeLog_;
  }

  // Starts the run on the reports with its log at log, and waits until the
  // log holds at least bytes; false when the run ended first.
  pid_t StartAndWaitFor(const std::string& log, std::size_t bytes) {
    const pid_t pid = StartTool({"/DIR:" + reports_->path().string(), "/OUT:" + log}, work / "console.txt");
    for (;;) {
      struct stat info {};
      if (stat(log.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) >= bytes) return pid;
      int wstatus = 0;
      if (waitpid(pid, &wstatus, WNOHANG) == pid) {
        ADD_FAILURE() << "the run ended before its log held " << bytes << " bytes";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static TempDir* reports_;
  static std::string* wholeLog_;
  TempDir work;
};

TempDir* LongRunTest::reports_ = nullptr;
std::string* LongRunTest::wholeLog_ = nullptr;

TEST_F(LongRunTest, KilledHalfWayItLeavesEveryLineItWrote) {
  ASSERT_GT(wholeLog_->size(), 200000u);
  const pid_t pid = StartAndWaitFor(work / "out.log", 20000);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(WaitTool(pid), -1);
  const std::string cut = MaskHeader(ReadFile(work / "out.log"));
  EXPECT_LT(cut.size(), wholeLog_->size() / 2) << "the run was near its end";
  EXPECT_TRUE(wholeLog_->starts_with(cut)) << "the log is not the start of the whole one";
  // It ends where a line ends, or after a line left open on purpose.
  EXPECT_TRUE(cut.ends_with("\n") || cut.ends_with("   * mainReport : ") || cut.ends_with("]"))
      << cut.substr(cut.size() - 200);
}

TEST_F(LongRunTest, ASecondRunOnTheSameLogIsRefusedAndDisturbsNothing) {
  const std::string log = work / "out.log";
  const pid_t first = StartAndWaitFor(log, 20000);
  ASSERT_GT(first, 0);
  const pid_t second = StartTool({"/DIR:" + reports_->path().string(), "/OUT:" + log}, work / "second.txt");
  EXPECT_EQ(WaitTool(second), 5);
  EXPECT_EQ(ReadFile(work / "second.txt"), kBegin + "[SERROR] Impossible to open/create " + log + " file.\n");
  EXPECT_EQ(WaitTool(first), 0);
  EXPECT_EQ(MaskHeader(ReadFile(log)), *wholeLog_);
}

}  // namespace
}  // namespace oskaran::testing
