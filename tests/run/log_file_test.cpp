// The run log's file: a log that cannot be written whole fails the run; a
// log that is a file the run reads, or that another run holds, is refused
// and left as it was; no name can forge a line of the log or the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "console_texts.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

std::string Refused(const std::string& name) { return kBegin + "[SERROR] Impossible to open/create " + name + " file.\n"; }
std::string NotWritten(const std::string& name) { return "[SERROR] Impossible to write " + name + " file.\n"; }

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The log from its date line on.
std::string AfterCommandLine(const std::string& log) {
  const std::size_t date = log.find("\nDate ");
  return date == std::string::npos ? log : log.substr(date);
}

class LogFileTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    AddFiles({"A.rpt"});
    engine.AddReport("A.rpt");
  }
};

TEST_F(LogFileTest, ALogThatCannotBeWrittenFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"a run that reaches its end", {"/DIR:reports", "/OUT:/dev/full"}, kBegin + NotWritten("/dev/full")},
      {"error 15", {"/DIR:missing", "/OUT:/dev/full"}, kBegin + NotWritten("/dev/full")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = Run(c.arguments);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.console, c.console);
  }
  engine.RefuseThreadStart();
  const RunResult r = Run({"/DIR:reports", "/OUT:/dev/full"});
  EXPECT_EQ(r.status, 5) << "error 1";
  EXPECT_EQ(r.console, kBegin + kUsage + NotWritten("/dev/full"));
}

TEST_F(LogFileTest, AnOutputThatCannotBeWrittenFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  // Enough fields that each output's text for the file is written whole.
  model::Report& report = engine.AddReport("A.rpt");
  for (int i = 0; i < 2000; ++i) report.recordSelectionFormula += "{Orders.Field" + std::to_string(i) + "} ";
  report.areas.push_back(AreaWith({DatabaseFieldObject("Field1", "Orders", "Id")}));
  for (const char* option : {"/JSON:/dev/full", "/SARIF:/dev/full"}) {
    SCOPED_TRACE(option);
    const RunResult r = Run({"/DIR:reports", "/OUT:out.log", option});
    EXPECT_EQ(r.status, 5);
    // The end lines wait for the outputs: a failed one is never a success.
    EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + NotWritten("/dev/full"));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(TotalsOf(r.log), "0 2000 1/1");
  }
}

// A file system of two pages: the log fills it part of the way through.
TEST_F(LogFileTest, ALogCutByAFullFileSystemFailsTheRunAndKeepsItsStart) {
  for (int i = 0; i < 200; ++i) {
    const std::string name = "R" + std::to_string(1000 + i) + ".rpt";
    AddFiles({name.c_str()});
    model::Report& report = engine.AddReport(name);
    report.recordSelectionFormula = "{Orders.Amount}";
    report.areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id")}));
  }
  const RunResult whole = Run({"/DIR:reports", "/OUT:whole.log"});
  ASSERT_EQ(whole.status, 0);
  const std::string wholeLog = AfterCommandLine(MaskDateAndTime(ReadFile("whole.log")));
  ASSERT_GT(wholeLog.size(), 3u * 8192);

  fs::create_directory("small");
  if (mount("oskaran-test", "small", "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  struct Unmount {
    ~Unmount() { umount2("small", MNT_DETACH); }
  } unmount;
  const RunResult cut = Run({"/DIR:reports", "/OUT:small/out.log"});
  EXPECT_EQ(cut.status, 5);
  EXPECT_TRUE(cut.console.starts_with(kBegin + "  reports/A.rpt\n  reports/R1000.rpt\n")) << cut.console;
  EXPECT_TRUE(cut.console.ends_with(".rpt\n" + NotWritten("small/out.log"))) << cut.console;
  EXPECT_LT(cut.console.size(), whole.console.size() / 2) << "the run went on after the log failed";
  const std::string cutBytes = ReadFile("small/out.log");
  EXPECT_GT(cutBytes.size(), 4096u);
  EXPECT_LE(cutBytes.size(), 8192u);
  const std::string cutLog = AfterCommandLine(MaskDateAndTime(cutBytes));
  EXPECT_TRUE(wholeLog.starts_with(cutLog)) << "the cut log is not the start of the whole one:\n" << cutLog;
}

// In a folder of thousands of reports, looked up many at a time and in
// batches, any of them is still told as the log.
TEST_F(LogFileTest, ALogAmongThousandsOfReportsIsRefusedUntouched) {
  for (int i = 0; i < 4200; ++i) WriteBytes("reports/R" + std::to_string(10000 + i) + ".rpt", "");
  WriteBytes("reports/R10100.rpt", "a report of the first batch");
  WriteBytes("reports/R14150.rpt", "a report of the last batch");
  fs::create_hard_link("reports/R10100.rpt", "first.log");
  fs::create_symlink("reports/R14150.rpt", "last.log");
  for (const char* name : {"first.log", "last.log"}) {
    SCOPED_TRACE(name);
    const RunResult r = Run({"/DIR:reports", std::string("/OUT:") + name});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.console, Refused(name));
  }
  // Compared whole, not printed: a report written over holds a long log.
  EXPECT_TRUE(ReadFile("reports/R10100.rpt") == "a report of the first batch") << "written over";
  EXPECT_TRUE(ReadFile("reports/R14150.rpt") == "a report of the last batch") << "written over";
  EXPECT_EQ(engine.Operations(), 0);
}

TEST_F(LogFileTest, ALogThatIsAReportOfTheRunIsRefusedUntouched) {
  WriteBytes("reports/A.rpt", "the report's own bytes");
  fs::create_hard_link("reports/A.rpt", "hard.log");
  fs::create_symlink("reports/A.rpt", "symbolic.log");
  for (const char* name : {"reports/A.rpt", "reports//A.rpt", "./reports/../reports/A.rpt", "hard.log",
                           "symbolic.log"}) {
    SCOPED_TRACE(name);
    const RunResult r = Run({"/DIR:reports", std::string("/OUT:") + name});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.console, Refused(name));
    EXPECT_EQ(ReadFile("reports/A.rpt"), "the report's own bytes");
  }
  // A log that would be created among the reports would be read as one.
  const RunResult r = Run({"/DIR:reports", "/OUT:reports/New.rpt"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.console, Refused("reports/New.rpt"));
  EXPECT_FALSE(fs::exists("reports/New.rpt")) << "the refused log was left behind";
  EXPECT_EQ(engine.Operations(), 0);
  // Only the report files count: another file of the directory may be the log.
  EXPECT_EQ(Run({"/DIR:reports", "/OUT:reports/A.log"}).status, 0);
}

TEST_F(LogFileTest, TheLogAndOutputsOfAnEarlierRunAreReplacedWhole) {
  // Longer than what this run writes, so that any byte left over shows.
  const std::string earlier(1 << 16, '#');
  const RunResult fresh = Run({"/DIR:reports", "/OUT:out.log", "/JSON:fresh.json"});
  ASSERT_EQ(fresh.status, 0);
  for (const std::string& before : {earlier, std::string()}) {
    SCOPED_TRACE(before.size());
    WriteBytes("out.log", before);
    WriteBytes("out.json", before);
    const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/JSON:out.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(AfterCommandLine(r.log), AfterCommandLine(Golden("one_ok_file.log")));
    // The same document but for the output's name and the time.
    const std::string json = ReadFile("out.json");
    EXPECT_EQ(json.find('#'), std::string::npos);
    EXPECT_EQ(json.size(), ReadFile("fresh.json").size() - std::string_view("fresh").size() +
                               std::string_view("out").size());
  }
}

// An output refused leaves every file as it was: the run log, not emptied
// yet, and the outputs opened before it, with no new file beside them.
TEST_F(LogFileTest, AnOutputRefusedLeavesTheLogAndTheOtherOutputsAsTheyWere) {
  WriteBytes("out.log", "an earlier run's log\n");
  WriteBytes("out.json", "an earlier run's findings\n");
  const std::vector<std::vector<std::string>> refusals = {
      {"/JSON:out.json", "/SARIF:reports/A.rpt"},
      {"/JSON:out.json", "/SARIF:no/such/out.sarif"},
      {"/JSON:out.json", "/SARIF:./out.json"},
  };
  for (const auto& options : refusals) {
    SCOPED_TRACE(options.back());
    std::vector<std::string> arguments = {"/DIR:reports", "/OUT:out.log"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult r = Run(arguments);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.console, Refused(options.back().substr(options.back().find(':') + 1)));
    EXPECT_EQ(ReadFile("out.log"), "an earlier run's log\n");
    EXPECT_EQ(ReadFile("out.json"), "an earlier run's findings\n");
    for (const auto& entry : fs::directory_iterator("."))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " left behind";
  }
  EXPECT_EQ(engine.Operations(), 0);
}

TEST_F(LogFileTest, ALogThatAnotherRunHoldsIsLeftAlone) {
  WriteBytes("out.log", "the other run's lines\n");
  const int other = open("out.log", O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.console, Refused("out.log"));
  EXPECT_EQ(ReadFile("out.log"), "the other run's lines\n");
  EXPECT_EQ(engine.Operations(), 0);
  close(other);
  const RunResult after = RunOnReports();
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.log, Golden("one_ok_file.log"));
}

// Runs that log to a device in parallel are not told that another holds
// it (a CI job's many runs with /OUT:/dev/null).
TEST_F(LogFileTest, ALogOnADeviceIsNeverHeld) {
  const int other = open("/dev/null", O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const RunResult r = Run({"/DIR:reports", "/OUT:/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kSuccess);
  close(other);
}

TEST_F(LogFileTest, AFifoWithoutReaderAsTheLogFailsAtOnce) {
  ASSERT_EQ(mkfifo("out.fifo", 0600), 0);
  const RunResult r = Run({"/DIR:reports", "/OUT:out.fifo"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.console, Refused("out.fifo"));
}

TEST_F(LogFileTest, ControlCharactersInNamesAreShownInCaretNotation) {
  AddFiles({"B\nfake.rpt", "C^J.rpt", "D\x1b\x7f\x1e.rpt"});
  for (const char* name : {"B\nfake.rpt", "C^J.rpt", "D\x1b\x7f\x1e.rpt"}) engine.AddReport(name);
  const RunResult r = Run({"/DIR:reports", "/OUT:o\tut.log"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            kBegin + "  reports/A.rpt\n  reports/B^Jfake.rpt\n  reports/C^^J.rpt\n  reports/D^[^?^~.rpt\n" + kSuccess);
  const std::string log = ReadFile("o\tut.log");
  EXPECT_EQ(log.substr(121, log.find('\n', 121) - 121), "Commande            : Oskaran /DIR:reports /OUT:o^Iut.log ");
  const std::string ok = "   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n";
  EXPECT_EQ(BodyOf(log), "- A.rpt\n" + ok + "- B^Jfake.rpt\n" + ok + "- C^^J.rpt\n" + ok + "- D^[^?^~.rpt\n" + ok);
  EXPECT_EQ(Run({"/DIR:reports", "/OUT:no\nsuch/out.log"}).console, Refused("no^Jsuch/out.log"));
}

}  // namespace
}  // namespace oskaran::testing
