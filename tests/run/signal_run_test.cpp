// The built program stopped from outside, or writing where nobody reads:
// SIGINT, SIGTERM and SIGHUP end a run with the failure line after the
// last whole line of its log and 128 plus the signal, also while large
// reports are being read ahead; a console whose reader went away loses its
// lines but not the audit; a run log whose reader went away is error 5.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "console_texts.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kReports = 1500;
const std::string kFailureLine = "Process failed : \n";
const std::string kTotals =
    "oskaran: 1500 report files, 0 processing errors, 1500 unplaced fields, 1500 invalid reports\n";

// A dump with one unplaced field and objects objects in each of four
// sections (more than 100000 in all is past what an audit may go
// through: read whole, then refused).
std::string Dump(int objects) { return DumpWithObjects(objects); }

class SignalRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reports_ = new TempDir;
    const std::string dump = Dump(1);
    for (int i = 0; i < kReports; ++i) WriteFile(*reports_ / ("R" + std::to_string(10000 + i) + ".rpt"), dump);
    TempDir work;
    const ToolRun whole = RunTool(reports_->path(), work.path());
    EXPECT_EQ(whole.status, 0);
    wholeLog_ = new std::string(MaskHeader(whole.log));
    wholeConsole_ = new std::string(whole.console);
  }
  static void TearDownTestSuite() {
    delete reports_;
    delete wholeLog_;
    delete wholeConsole_;
  }

  std::vector<std::string> Arguments(const fs::path& directory, const std::string& log) const {
    return {"/DIR:" + directory.string(), "/OUT:" + log};
  }

  // Waits until the log at path holds what holds says; false when the run
  // ended first.
  template <class Holds>
  bool WaitForLog(pid_t pid, const std::string& path, Holds holds) {
    for (;;) {
      if (holds(ReadFile(path))) return true;
      int wstatus = 0;
      if (waitpid(pid, &wstatus, WNOHANG) == pid) {
        ADD_FAILURE() << "the run ended first";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A log cut by an interruption: the start of the whole log up to a line
  // end (a line left open is ended), then the failure line.
  static void ExpectCutAtALine(const std::string& cut, const std::string& whole) {
    ASSERT_TRUE(cut.ends_with(kFailureLine)) << cut.substr(cut.size() > 300 ? cut.size() - 300 : 0);
    const std::string before = cut.substr(0, cut.size() - kFailureLine.size());
    EXPECT_TRUE(before.ends_with("\n"));
    EXPECT_TRUE(whole.starts_with(before) || whole.starts_with(before.substr(0, before.size() - 1)))
        << "not the start of the whole log: " << before.substr(before.size() > 300 ? before.size() - 300 : 0);
    EXPECT_LT(before.size(), whole.size()) << "the run was at its end";
  }

  static TempDir* reports_;
  static std::string* wholeLog_;
  static std::string* wholeConsole_;
  TempDir work;
};

TempDir* SignalRunTest::reports_ = nullptr;
std::string* SignalRunTest::wholeLog_ = nullptr;
std::string* SignalRunTest::wholeConsole_ = nullptr;

TEST_F(SignalRunTest, EachSignalEndsTheRunWithTheFailureLineAndItsStatus) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    const std::string log = work / "out.log";
    fs::remove(log);
    const ToolOutput output{work / "console.txt", work / "errors.txt"};
    const pid_t pid = StartTool(Arguments(reports_->path(), log), output);
    ASSERT_TRUE(WaitForLog(pid, log, [](const std::string& text) { return text.size() >= 20000; }));
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(WaitTool(pid), 128 + signal);
    ExpectCutAtALine(MaskHeader(ReadFile(log)), *wholeLog_);
    const std::string console = ReadFile(output.consolePath);
    EXPECT_TRUE(console.starts_with(kBegin + "  ")) << console.substr(0, 100);
    EXPECT_TRUE(wholeConsole_->starts_with(console)) << "the console lines are not the whole run's first";
    EXPECT_EQ(ReadFile(output.errorsPath), "oskaran: interrupted by signal " + std::to_string(signal) + "\n");
  }
}

// The run is asked to stop while the next large reports are being walked
// on worker threads: it neither finishes them nor waits for them. (How
// soon it ends is printed, not asserted.)
TEST_F(SignalRunTest, LargeReportsBeingWalkedAreNotWaitedFor) {
  TempDir large;
  WriteFile(large / "A.rpt", Dump(1));
  const std::string big = Dump(25000);
  ASSERT_GT(big.size(), std::size_t{10} << 20);
  for (const char* name : {"B.rpt", "C.rpt", "D.rpt"}) WriteFile(large / name, big);

  const std::string log = work / "out.log";
  const ToolOutput output{work / "console.txt", work / "errors.txt"};
  const pid_t pid = StartTool(Arguments(large.path(), log), output);
  // A's lines are written once its walk is handed over, whole.
  ASSERT_TRUE(WaitForLog(pid, log, [](const std::string& text) {
    return text.find("- A.rpt\n") != std::string::npos && text.ends_with("\n\n");
  }));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitTool(pid), 128 + SIGTERM);
  const auto ended = std::chrono::steady_clock::now();
  std::printf("ended %.0f ms after SIGTERM\n", std::chrono::duration<double, std::milli>(ended - asked).count());
  const std::string cut = ReadFile(log);
  EXPECT_TRUE(cut.ends_with(kFailureLine)) << cut;
  EXPECT_EQ(cut.find("- D.rpt"), std::string::npos) << "the run went on to the last report";
  EXPECT_TRUE(ReadFile(output.errorsPath).ends_with("oskaran: interrupted by signal 15\n"));
}

// "oskaran ... | head -1": the lines after the first have no reader, and
// the audit goes on to its end, its log whole.
TEST_F(SignalRunTest, AConsoleWhoseReaderWentAwayLosesItsLinesNotTheAudit) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const std::string log = work / "out.log";
  const ToolOutput output{{}, work / "errors.txt", pipeEnds[1]};
  const pid_t pid = StartTool(Arguments(reports_->path(), log), output);
  close(pipeEnds[1]);
  std::string first;
  char c = 0;
  while (first.size() < 2 && read(pipeEnds[0], &c, 1) == 1) first.push_back(c);
  close(pipeEnds[0]);
  EXPECT_EQ(first, "\nP");
  EXPECT_EQ(WaitTool(pid), 0);
  EXPECT_EQ(MaskHeader(ReadFile(log)), *wholeLog_);
  EXPECT_EQ(ReadFile(output.errorsPath), kTotals);
}

// A run log that is a FIFO whose reader went away cannot be written whole:
// error 5, said on the console, and no further report is audited.
TEST_F(SignalRunTest, ARunLogWhoseReaderWentAwayIsErrorFive) {
  const std::string log = work / "log.fifo";
  ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
  const int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const ToolOutput output{work / "console.txt", work / "errors.txt"};
  const pid_t pid = StartTool(Arguments(reports_->path(), log), output);
  // Some of the log is read, then the reader goes.
  std::size_t taken = 0;
  char buffer[4096];
  while (taken < 20000) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
    } else {
      ASSERT_TRUE(n == 0 || errno == EAGAIN);
      int wstatus = 0;
      ASSERT_NE(waitpid(pid, &wstatus, WNOHANG), pid) << "the run ended while its log was read";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  close(reader);
  EXPECT_EQ(WaitTool(pid), 5);
  const std::string console = ReadFile(output.consolePath);
  EXPECT_TRUE(console.starts_with(kBegin + "  ")) << console.substr(0, 100);
  EXPECT_TRUE(console.ends_with("\n[SERROR] Impossible to write " + log + " file.\n"))
      << console.substr(console.size() > 300 ? console.size() - 300 : 0);
  EXPECT_EQ(console.find("...Process ends"), std::string::npos);
  EXPECT_LT(console.size(), wholeConsole_->size()) << "every report was audited";
  EXPECT_EQ(ReadFile(output.errorsPath), "");
}

}  // namespace
}  // namespace oskaran::testing
