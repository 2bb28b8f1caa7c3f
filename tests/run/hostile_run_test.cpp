// The built program where its surroundings are hostile: stopped by a
// signal at any moment, started with its standard streams closed, writing
// where writes fail, and under a limit on its memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console_texts.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kReports = 600;

// A dump with one unplaced field.
const std::string kDump =
    "<Report><DataDefinition><RecordSelectionFormula>{Orders.Amount} &gt; 0</RecordSelectionFormula>"
    "</DataDefinition><ReportDefinition><Areas><Area Name=\"A\"><Sections><Section Name=\"S\"><ReportObjects>"
    "<FieldObject Name=\"F\" DataSource=\"{Orders.Id}\"/></ReportObjects></Section></Sections></Area></Areas>"
    "</ReportDefinition></Report>";

// How a started run ended: its exit status, 1000 plus the signal that
// ended it, or -1 when it did not end within the time given (it is then
// killed).
int WaitWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int wstatus = 0;
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The names of a folder's entries that begin with a dot: the new files an
// output is written to before it replaces the old one.
std::vector<std::string> Hidden(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
  return names;
}

class HostileRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reports_ = new TempDir;
    for (int i = 0; i < kReports; ++i) WriteFile(*reports_ / ("R" + std::to_string(10000 + i) + ".rpt"), kDump);
    TempDir work;
    const auto begun = std::chrono::steady_clock::now();
    const ToolRun whole = RunTool(reports_->path(), work.path());
    wholeMicroseconds_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(whole.status, 0);
    wholeLog_ = new std::string(MaskHeader(whole.log));
    wholeConsole_ = new std::string(whole.console);
  }
  static void TearDownTestSuite() {
    delete reports_;
    delete wholeLog_;
    delete wholeConsole_;
  }

  // Runs oskaran on the reports with these options besides /DIR: and
  // /OUT:<work>/out.log; its exit status, or -1 (see WaitWithin).
  int Run(const std::vector<std::string>& options, ToolOutput output) {
    std::vector<std::string> arguments = {"/DIR:" + reports_->path().string(), "/OUT:" + log_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (output.consolePath.empty() && output.consoleFd < 0 && !output.closeOutput) output.consolePath = work / "console.txt";
    if (output.errorsPath.empty() && !output.closeErrors) output.errorsPath = work / "errors.txt";
    return WaitWithin(StartTool(arguments, output), std::chrono::seconds(60));
  }

  static TempDir* reports_;
  static std::string* wholeLog_;
  static std::string* wholeConsole_;
  static long wholeMicroseconds_;
  TempDir work;
  const std::string log_ = work / "out.log";
};

TempDir* HostileRunTest::reports_ = nullptr;
std::string* HostileRunTest::wholeLog_ = nullptr;
std::string* HostileRunTest::wholeConsole_ = nullptr;
long HostileRunTest::wholeMicroseconds_ = 0;

// A few hundred runs (fewer under the sanitizers, which are slower),
// each stopped by SIGINT, SIGTERM or SIGHUP after a random short wait,
// with 16 workers or the default: each ends with 128 plus the signal, or
// 0 with its whole log when it finished first; none crashes or hangs.
TEST_F(HostileRunTest, SignalsAtRandomMomentsEndEveryRunWithTheirStatus) {
  const int rounds = kSanitized ? 16 : 200;
  std::mt19937 random(20261219);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int finished = 0, stopped = 0;
  for (int round = 0; round < rounds; ++round) {
    const int signal = signals[random() % 3];
    const std::vector<std::string> options =
        round % 2 ? std::vector<std::string>{"/JOBS:16"} : std::vector<std::string>{};
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signal) +
                 (options.empty() ? "" : ", /JOBS:16"));
    fs::remove(log_);
    std::vector<std::string> arguments = {"/DIR:" + reports_->path().string(), "/OUT:" + log_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const pid_t pid = StartTool(arguments, ToolOutput{"/dev/null", "/dev/null"});
    ASSERT_GT(pid, 0);
    // From the moment the log is there: a signal before the program has
    // begun meets the system's default action, as for any program.
    siginfo_t ended{};
    while (!fs::exists(log_) && waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Up to a little more than a whole run takes.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (wholeMicroseconds_ * 5 / 4 + 1)));
    kill(pid, signal);
    const int status = WaitWithin(pid, std::chrono::seconds(30));
    if (status == 0) {
      ++finished;
      EXPECT_EQ(MaskHeader(ReadFile(log_)), *wholeLog_);
    } else {
      ++stopped;
      ASSERT_EQ(status, 128 + signal) << "(-1: did not end; 1000 + N: ended by signal N)";
    }
  }
  std::printf("%d runs stopped, %d finished first\n", stopped, finished);
  EXPECT_GT(stopped, 0);
}

// Standard streams closed at start: no file the run opens takes their
// place, and an output asked for on a closed standard output is refused
// before anything is written.
TEST_F(HostileRunTest, ClosedStandardStreamsAreNeitherWrittenIntoNorWrittenTo) {
  {
    SCOPED_TRACE("2>&-");
    ToolOutput output;
    output.closeErrors = true;
    EXPECT_EQ(Run({}, output), 0);
    EXPECT_EQ(MaskHeader(ReadFile(log_)), *wholeLog_);
    EXPECT_EQ(ReadFile(work / "console.txt"), *wholeConsole_);
  }
  {
    SCOPED_TRACE(">&- /JSON:-");
    WriteFile(log_, "an earlier run's log\n");
    ToolOutput output;
    output.closeOutput = true;
    EXPECT_EQ(Run({"/JSON:-"}, output), 5);
    EXPECT_EQ(ReadFile(work / "errors.txt"),
              kBegin + "[SERROR] Impossible to open/create - file.\noskaran: -: standard output is closed\n");
    EXPECT_EQ(ReadFile(log_), "an earlier run's log\n");
  }
  {
    SCOPED_TRACE(">&- 2>&- /JSON:file");
    ToolOutput output;
    output.closeOutput = output.closeErrors = true;
    const std::string json = work / "out.json";
    EXPECT_EQ(Run({"/JSON:" + json}, output), 0);
    const std::string text = ReadFile(json);
    EXPECT_TRUE(text.starts_with("{")) << text.substr(0, 100);
    EXPECT_TRUE(text.ends_with("}\n")) << text.substr(text.size() > 100 ? text.size() - 100 : 0);
    EXPECT_EQ(MaskHeader(ReadFile(log_)), *wholeLog_);
  }
}

// An output whose writes fail (a pipe whose reader went away, a full
// device) fails the run: the console says so instead of its end lines.
TEST_F(HostileRunTest, AnOutputThatFailsIsSaidInsteadOfTheEndLines) {
  ToolOutput toFile;
  toFile.consolePath = work / "document.json";
  ASSERT_EQ(Run({"/JSON:-"}, toFile), 0);
  const std::string whole = ReadFile(work / "errors.txt");
  const std::string end = kSuccess + "oskaran: 600 report files, 0 processing errors, 600 unplaced fields, 600 invalid reports\n";
  ASSERT_TRUE(whole.ends_with(end)) << whole.substr(whole.size() > 300 ? whole.size() - 300 : 0);
  const std::string lines = whole.substr(0, whole.size() - end.size());
  ASSERT_GT(ReadFile(work / "document.json").size(), std::size_t{128} << 10) << "no larger than a pipe holds";

  {
    SCOPED_TRACE("/JSON:- | head -c 1");
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    ToolOutput output;
    output.consoleFd = pipeEnds[1];
    std::vector<std::string> arguments = {"/DIR:" + reports_->path().string(), "/OUT:" + log_, "/JSON:-"};
    output.errorsPath = work / "errors.txt";
    const pid_t pid = StartTool(arguments, output);
    close(pipeEnds[1]);
    char c = 0;
    EXPECT_EQ(read(pipeEnds[0], &c, 1), 1);
    EXPECT_EQ(c, '{');
    close(pipeEnds[0]);
    EXPECT_EQ(WaitWithin(pid, std::chrono::seconds(60)), 5);
    EXPECT_EQ(ReadFile(work / "errors.txt"), lines + "[SERROR] Impossible to write - file.\n");
  }
  if (fs::exists("/dev/full")) {
    SCOPED_TRACE("/JSON:/dev/full");
    EXPECT_EQ(Run({"/JSON:/dev/full"}, {}), 5);
    EXPECT_EQ(ReadFile(work / "console.txt"), lines + "[SERROR] Impossible to write /dev/full file.\n");
    EXPECT_EQ(ReadFile(work / "errors.txt"), "");
  }
}

// A file the run cannot write whole (past the size a process may write,
// as on a full disk) leaves the old output as it was and no new file
// beside it.
TEST_F(HostileRunTest, AnOutputCutShortLeavesTheOldFileAndNoNewOne) {
  fs::create_directory(work / "outputs");
  const std::string json = work / "outputs/out.json";
  WriteFile(json, "an earlier run's findings\n");
  ToolOutput output;
  output.shell = "trap '' XFSZ; ulimit -f 64";  // 32 KiB in 512-byte blocks
  std::vector<std::string> arguments = {"/DIR:" + reports_->path().string(), "/OUT:/dev/null", "/JSON:" + json};
  output.consolePath = "/dev/null";
  output.errorsPath = work / "errors.txt";
  EXPECT_EQ(WaitWithin(StartTool(arguments, output), std::chrono::seconds(60)), 5);
  EXPECT_EQ(ReadFile(work / "errors.txt"), "");
  EXPECT_EQ(ReadFile(json), "an earlier run's findings\n");
  EXPECT_EQ(Hidden(work / "outputs"), std::vector<std::string>{});
}

// Under a limit on its address space (ulimit -v), the default workers
// audit large reports as one thread does: the same log, the same status.
TEST_F(HostileRunTest, UnderAMemoryLimitTheWorkersDoAsWellAsOneThread) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a limit on the address space";
  TempDir large;
  const std::string dump = DumpWithObjects(24000);
  ASSERT_GT(dump.size(), std::size_t{8} << 20);
  for (const char* name : {"A.rpt", "B.rpt", "C.rpt", "D.rpt", "E.rpt", "F.rpt"}) WriteFile(large / name, dump);
  std::string logs[2];
  int statuses[2] = {-1, -1};
  const std::vector<std::string> jobs[2] = {{"/JOBS:0"}, {}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(jobs[i].empty() ? "default workers" : jobs[i][0]);
    std::vector<std::string> arguments = {"/DIR:" + large.path().string(), "/OUT:" + log_};
    arguments.insert(arguments.end(), jobs[i].begin(), jobs[i].end());
    ToolOutput output;
    output.shell = "ulimit -v 409600";  // 400 MiB
    output.consolePath = work / "console.txt";
    output.errorsPath = work / "errors.txt";
    statuses[i] = WaitWithin(StartTool(arguments, output), std::chrono::seconds(120));
    logs[i] = MaskHeader(ReadFile(log_));
    EXPECT_EQ(ReadFile(work / "errors.txt"),
              "oskaran: 6 report files, 0 processing errors, 6 unplaced fields, 6 invalid reports\n");
  }
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], statuses[0]);
  EXPECT_EQ(logs[1], logs[0]);
}

// Under a limit too tight for any of them, each large report is one
// processing error, a bound exceeded (out of memory), and the run goes on
// to its end.
TEST_F(HostileRunTest, AReportThatCannotGetMemoryIsOneProcessingError) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a limit on the address space";
  TempDir large;
  const std::string dump = DumpWithObjects(24000);
  for (const char* name : {"A.rpt", "B.rpt", "C.rpt"}) WriteFile(large / name, dump);
  ToolOutput output;
  output.shell = "ulimit -v 98304";  // 96 MiB: one walk of these needs about 130
  output.consolePath = work / "console.txt";
  output.errorsPath = work / "errors.txt";
  EXPECT_EQ(WaitWithin(StartTool({"/DIR:" + large.path().string(), "/OUT:" + log_}, output), std::chrono::seconds(60)), 0);
  const std::string errors = ReadFile(work / "errors.txt");
  for (const char* name : {"A.rpt", "B.rpt", "C.rpt"}) {
    const std::string path = (large.path() / name).string();
    EXPECT_NE(errors.find("oskaran: " + path + ": bound exceeded: "), std::string::npos) << errors;
  }
  EXPECT_TRUE(errors.ends_with("oskaran: 3 report files, 3 processing errors, 0 unplaced fields, 0 invalid reports\n"))
      << errors;
  EXPECT_EQ(TotalsOf(ReadFile(log_)), "3 0 0/3");
}

}  // namespace
}  // namespace oskaran::testing
