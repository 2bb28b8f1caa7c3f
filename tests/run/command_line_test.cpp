// The command line: keywords, values, bounds, and what each bad form shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run/run_driver.h"
#include "console_texts.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;


class CommandLineTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    AddFiles({"A.rpt"});
    engine.AddReport("A.rpt");
  }
};

TEST_F(CommandLineTest, BadCommandLinesShowTheUsageAndWriteNoLog) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/XYZ:reports"},
      {"/DI:reports"},
      {"/OUT:out.log", "/DIR"},
      {"/DIR:reports", "/OUT"},
      {"/DIR:reports", "/OUT:out.log", "extra"},
      {"/OUT" + std::string(1020, 'x') + ":out.log"},  // the colon lies past the 1024th character
      {"/DIR:reports", "/OUT:out.log", "/JOBS:"},
      {"/DIR:reports", "/OUT:out.log", "/JOBS:65"},
      {"/DIR:reports", "/OUT:out.log", "/JOBS:-1"},
      {"/DIR:reports", "/OUT:out.log", "/JOBS:4x"},
      {"/DIR:reports", "/OUT:out.log", "/JOBS:004"},
      {"/DIR:reports", "/OUT:out.log", "/JOBS4"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.back().substr(0, 40));
    const RunResult r = Run(arguments);
    EXPECT_EQ(r.status, run::kBadCommandLineStatus);
    EXPECT_EQ(r.console, kBadArgs);
    EXPECT_FALSE(r.logExists);
  }
}

TEST_F(CommandLineTest, KeywordsMatchOnTheirFirstFourCharactersInAnyCase) {
  const std::vector<std::vector<std::string>> cases = {
      {"/dir:reports", "/out:out.log"},
      {"/OUT:out.log", "/DIR:reports"},
      {"/DIRECTORY:reports", "/OUTPUT:out.log"},
      {"/DIR:elsewhere", "/DIR:reports", "/OUT:other.log", "/OUT:out.log"},  // the later value wins
      {"/DIR=X:reports", "/OUT:out.log"},  // the value follows the first colon
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    const RunResult r = Run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kSuccess);
    std::string command = "Commande            : Oskaran ";
    for (const std::string& a : arguments) command += a + " ";
    EXPECT_NE(r.log.find("\n" + command + "\n"), std::string::npos) << r.log;
  }
}

TEST_F(CommandLineTest, ValueKeepsADriveLetterAndItsColon) {
  fs::create_directory("C:rep");
  std::ofstream("C:rep/A.rpt").put('\0');
  const RunResult r = Run({"/DIR:C:rep", "/OUT:out.log"});
  EXPECT_EQ(r.console, kBegin + "  C:rep/A.rpt\n" + kSuccess);
}

TEST_F(CommandLineTest, ValuesOf260CharactersAreKeptWhole) {
  // 200 + 1 + 59 = 260 characters.
  const std::string folder = std::string(200, 'd') + "/" + std::string(59, 'e');
  fs::create_directories(folder);
  std::ofstream(folder + "/A.rpt").put('\0');
  const std::string log = std::string(200, 'l') + "/" + std::string(59, 'g');
  fs::create_directory(std::string(200, 'l'));

  const RunResult r = Run({"/DIR:" + folder, "/OUT:" + log});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  " + folder + "/A.rpt\n" + kSuccess);
  EXPECT_TRUE(fs::exists(log));
}

// One character more is a bad command line, not a cut: the first 260
// characters name an existing folder or file, which the run must neither
// audit nor empty.
TEST_F(CommandLineTest, LongerValuesAreRefusedAndNothingIsTouched) {
  const std::string folder = std::string(200, 'd') + "/" + std::string(59, 'e');
  fs::create_directories(folder);
  std::ofstream(folder + "/A.rpt").put('\0');
  const std::string kept = std::string(200, 'k') + "/" + std::string(59, 'f');
  fs::create_directory(std::string(200, 'k'));
  WriteFile(kept, "kept as it is\n");

  const std::vector<std::vector<std::string>> cases = {
      {"/DIR:" + folder + "x", "/OUT:out.log"},
      {"/DIR:reports", "/OUT:" + kept + "x"},
      {"/OUT:" + kept + "x", "/DIR:reports"},
      {"/DIR:reports", "/OUT:out.log", "/JSON:" + kept + "x"},
      {"/DIR:reports", "/OUT:out.log", "/SARIF:" + kept + "x"},
      {"/DIR:" + std::string(1100, 'd'), "/OUT:out.log"},  // 1019 characters after the cut at 1024
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0].substr(0, 8) + " " + arguments.back().substr(0, 8));
    const RunResult r = Run(arguments);
    EXPECT_EQ(r.status, run::kBadCommandLineStatus);
    EXPECT_EQ(r.console, kBadArgs);
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(r.logExists);
    EXPECT_EQ(ReadFile(kept), "kept as it is\n");
    EXPECT_EQ(fs::file_size(folder + "/A.rpt"), 1u);
  }
  EXPECT_EQ(engine.Operations(), 0);
}

TEST_F(CommandLineTest, ArgumentIsExaminedInItsFirst1024Characters) {
  // The colon is the 1024th character: the value is empty, as if /OUT: stood alone.
  const RunResult r = Run({"/DIR:reports", "/OUT" + std::string(1019, 'x') + ":out.log"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.console, kBegin + "[SERROR] Impossible to open/create  file.\n");
}

TEST_F(CommandLineTest, RunLogThatCannotBeOpenedIsErrorFive) {
  struct Case {
    std::vector<std::string> arguments;
    std::string console;
  };
  const std::vector<Case> cases = {
      {{"/DIR:reports"}, kBegin + "[SERROR] Impossible to open/create  file.\n"},
      {{"/DIR:reports", "/OUT:"}, kBegin + "[SERROR] Impossible to open/create  file.\n"},
      {{"/DIR:reports", "/OUT:no/such/out.log"}, kBegin + "[SERROR] Impossible to open/create no/such/out.log file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    const RunResult r = Run(c.arguments);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.console, c.console);
  }
  EXPECT_EQ(engine.Operations(), 0);
}

TEST_F(CommandLineTest, OnlyOutSearchesTheRootFolder) {
  const RunResult r = Run({"/OUT:out.log"});
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.console, kBegin);
  EXPECT_NE(r.log.find("\n[SERROR] FindFirstFile : code=2.\nProcess failed : \n"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace oskaran::testing
