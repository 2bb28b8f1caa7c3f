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


// Every test starts with reports/A.rpt both in the folder and known to the test engine, so a
// command line that is accepted has one report to audit, and a refusal comes from the arguments
// rather than from an empty folder.
class CommandLineTest : public RunFixture {
 protected:
  void SetUp() override {
    // The base goes first: the two calls below work on what the base class provides.
    RunFixture::SetUp();
    AddFiles({"A.rpt"});
    engine.AddReport("A.rpt");
  }
};

// Each bad form shows the usage on the console and says on standard error
// which argument is at fault and why.
TEST_F(CommandLineTest, BadCommandLinesShowTheUsageAndSayWhy) {
  // The tail of the message for an unknown option that resembles no known one. An option written
  // with dashes in place of the slash, such as --recurse, gets a hint with the right spelling
  // instead.
  const std::string options =
      "; the options are /DIR:, /OUT:, /FAIL:, /JSON:, /SARIF:, /BASELINE:, /RECURSE, /ENGINE:, /JOBS:, --help and "
      "--version";
  // The text in why is what stands between the fixed prefix "oskaran: bad command line: " and the
  // line end; the loop compares the whole of standard error, so a second message would fail the
  // test.
  struct Case {
    std::vector<std::string> arguments;
    std::string why;
  };
  // Most cases begin with a valid /DIR: and /OUT:, so that only the last argument can be at fault.
  // A number is judged by its spelling as well as its value: 004 is refused although 4 lies within
  // 0 to 64. Two outputs with the same text are refused here, while two spellings of one file pass
  // this stage and fail later with status 5. A control character in a quoted value is shown in
  // caret form, a line feed as ^J, which keeps the message on one line.
  const std::vector<Case> cases = {
      {{}, "no argument: /DIR:folder and /OUT:file are needed"},
      {{"/XYZ:reports"}, "unknown option \"/XYZ:reports\"" + options},
      {{"/DI:reports"}, "unknown option \"/DI:reports\"" + options},
      {{"/OUT:out.log", "/DIR"}, "/DIR needs a value: /DIR:..."},
      {{"/DIR:reports", "/OUT"}, "/OUT needs a value: /OUT:..."},
      {{"/DIR:reports", "/OUT:out.log", "extra"}, "unknown option \"extra\"" + options},
      // The colon lies past the 1024th character.
      {{"/OUT" + std::string(1020, 'x') + ":out.log"}, "/OUT needs a value: /OUT:..."},
      {{"/DIR:reports", "/OUT:out.log", "/JOBS:"}, "the value of /JOBS: \"\" is not a number from 0 to 64"},
      {{"/DIR:reports", "/OUT:out.log", "/JOBS:65"}, "the value of /JOBS: \"65\" is not a number from 0 to 64"},
      {{"/DIR:reports", "/OUT:out.log", "/JOBS:-1"}, "the value of /JOBS: \"-1\" is not a number from 0 to 64"},
      {{"/DIR:reports", "/OUT:out.log", "/JOBS:4x"}, "the value of /JOBS: \"4x\" is not a number from 0 to 64"},
      {{"/DIR:reports", "/OUT:out.log", "/JOBS:004"}, "the value of /JOBS: \"004\" is not a number from 0 to 64"},
      {{"/DIR:reports", "/OUT:out.log", "/JOBS4"}, "unknown option \"/JOBS4\"" + options},
      {{"/DIR:reports", "/OUT:out.log", "/FAIL:UNPLACE"},
       "the value of /FAIL: \"UNPLACE\" is not a comma-separated list of UNPLACED, ERRORS and EMPTY"},
      {{"/DIR:reports", "/OUT:out.log", "/JSON"}, "/JSON needs a value: /JSON:..."},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:"}, "/JSON: needs a file name (- for standard output)"},
      {{"/DIR:reports", "/OUT:out.log", "/SARIF:-"}, "/SARIF: cannot go to standard output"},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:x", "/SARIF:x"}, "/JSON: and /SARIF: name the same file \"x\""},
      {{"/DIR:reports", "/OUT:out.log", "/USED:"}, "/USED: needs a file name (- for standard output)"},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:-", "/USED:-"}, "/JSON: and /USED: name the same file \"-\""},
      {{"/DIR:reports", "/OUT:out.log", "/SARIF:x", "/USED:x"}, "/SARIF: and /USED: name the same file \"x\""},
      {{"/DIR:reports", "/OUT:out.log", "-used:x"}, "unknown option \"-used:x\" (options begin with a slash: /USED:...)"},
      {{"/DIR:reports", "/OUT:out.log", "/ENGINE:COM"}, "the value of /ENGINE: \"COM\" is neither RUNTIME nor NATIVE"},
      {{"/DIR:reports", "/OUT:out.log", "/RECURSE:yes"}, "/RECURSE takes no value"},
      {{"/DIR:reports", "/OUT:out.log", "--recurse"},
       "unknown option \"--recurse\" (options begin with a slash: /RECURSE)"},
      {{"/DIR:reports", "/OUT:out.log", "-json:x"}, "unknown option \"-json:x\" (options begin with a slash: /JSON:...)"},
      {{"/DIR:reports", "/OUT:out.log", "-v"}, "unknown option \"-v\"" + options},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:a\x01b", "x"}, "unknown option \"x\"" + options},
      {{"/DIR:reports", "/OUT:out.log", "/FAIL:a\nb"},
       "the value of /FAIL: \"a^Jb\" is not a comma-separated list of UNPLACED, ERRORS and EMPTY"},
  };
  for (const Case& c : cases) {
    // back() on an empty vector is undefined, hence the separate label for the case without
    // arguments; the cut at 40 keeps the argument of over 1000 characters out of the trace.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back().substr(0, 40));
    const RunResult r = Run(c.arguments);
    EXPECT_EQ(r.status, run::kBadCommandLineStatus);
    EXPECT_EQ(r.console, kBadArgs);
    EXPECT_EQ(r.errors, "oskaran: bad command line: " + c.why + "\n");
    // Holds even where /OUT:out.log is well formed: the whole command line is judged before the
    // log is created.
    EXPECT_FALSE(r.logExists);
  }
}

TEST_F(CommandLineTest, KeywordsMatchOnTheirFirstFourCharactersInAnyCase) {
  // The slash counts among the four characters, so /DIRECTORY and /DIR=X both match as /DIR.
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
    // The log repeats the arguments as they were typed, overridden ones included, each followed by
    // a space, the last one too.
    std::string command = "Commande            : Oskaran ";
    for (const std::string& a : arguments) command += a + " ";
    EXPECT_NE(r.log.find("\n" + command + "\n"), std::string::npos) << r.log;
  }
}

// Only the first colon separates keyword from value: /DIR:C:rep gives C:rep, not C or rep.
TEST_F(CommandLineTest, ValueKeepsADriveLetterAndItsColon) {
  fs::create_directory("C:rep");
  // One zero byte is enough for the search to find a file; what the report holds comes from the
  // test engine, not from these bytes.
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
  // The log's folder has to exist beforehand: the run reports a missing one as an error instead of
  // creating it.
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

  // Each value is one character past the limit, 261, except the last. The /OUT: case comes in both
  // orders, so that a valid option read before or after the long one makes no difference.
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
    EXPECT_NE(r.errors.find(" is longer than 260 characters\n"), std::string::npos) << r.errors;
    EXPECT_FALSE(r.logExists);
    // A value cut to 260 characters would name exactly this file, and opening it as an output
    // would empty it.
    EXPECT_EQ(ReadFile(kept), "kept as it is\n");
    EXPECT_EQ(fs::file_size(folder + "/A.rpt"), 1u);
  }
  // The count runs over all the cases, so a single engine call in any of them shows here.
  EXPECT_EQ(engine.Operations(), 0);
}

TEST_F(CommandLineTest, ArgumentIsExaminedInItsFirst1024Characters) {
  // The colon is the 1024th character: the value is empty, as if /OUT: stood alone.
  const RunResult r = Run({"/DIR:reports", "/OUT" + std::string(1019, 'x') + ":out.log"});
  EXPECT_EQ(r.status, 5);
  // The two spaces before "file" surround the empty name.
  EXPECT_EQ(r.console, kBegin + "[SERROR] Impossible to open/create  file.\n");
}

// These command lines are well formed, so the console shows the opening text and then the error,
// with status 5, where a bad form shows the usage.
TEST_F(CommandLineTest, RunLogThatCannotBeOpenedIsErrorFiveAndSaysWhy) {
  fs::create_directory("folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string console;
    std::string why;
  };
  const std::string unnamed = kBegin + "[SERROR] Impossible to open/create  file.\n";
  // In the Windows case the quote joins both options into one argument, so no /OUT: is seen, and
  // the message is drawn from the value of /DIR:. Outputs are compared as files and not as text:
  // ./a.json is recognised as a.json, and the message names the later of the two. A report given
  // as an output is refused, since writing there would destroy what the run is to read.
  const std::vector<Case> cases = {
      {{"/DIR:reports"}, unnamed, "no run log: /OUT:file is missing or empty"},
      {{"/DIR:reports", "/OUT:"}, unnamed, "no run log: /OUT:file is missing or empty"},
      // What Windows makes of /DIR:"C:\My Reports\" /OUT:out.log.
      {{"/DIR:C:\\My Reports\" /OUT:out.log"}, unnamed,
       "no run log: the value of /DIR: holds \"/OUT:out.log\" after a quote: a backslash just before a closing "
       "quote keeps the quote, and the next option joins the value; write the folder without its trailing "
       "backslash"},
      {{"/DIR:reports", "/OUT:no/such/out.log"},
       kBegin + "[SERROR] Impossible to open/create no/such/out.log file.\n", "no/such/out.log: no such folder"},
      {{"/DIR:reports", "/OUT:folder"}, kBegin + "[SERROR] Impossible to open/create folder file.\n",
       "folder: is a folder"},
      {{"/DIR:reports", "/OUT:reports/A.rpt"}, kBegin + "[SERROR] Impossible to open/create reports/A.rpt file.\n",
       "reports/A.rpt: is a file the run reads"},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:out.log"},
       kBegin + "[SERROR] Impossible to open/create out.log file.\n", "out.log: is the run log"},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:a.json", "/SARIF:./a.json"},
       kBegin + "[SERROR] Impossible to open/create ./a.json file.\n", "./a.json: is another output of the run"},
      {{"/DIR:reports", "/OUT:out.log", "/USED:out.log"},
       kBegin + "[SERROR] Impossible to open/create out.log file.\n", "out.log: is the run log"},
      {{"/DIR:reports", "/OUT:out.log", "/JSON:a.json", "/USED:./a.json"},
       kBegin + "[SERROR] Impossible to open/create ./a.json file.\n", "./a.json: is another output of the run"},
      {{"/DIR:reports", "/OUT:out.log", "/USED:reports/A.rpt"},
       kBegin + "[SERROR] Impossible to open/create reports/A.rpt file.\n", "reports/A.rpt: is a file the run reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult r = Run(c.arguments);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.errors, "oskaran: " + c.why + "\n");
  }
  // Each refusal comes before the engine is asked for anything.
  EXPECT_EQ(engine.Operations(), 0);
}

// Without /DIR: the existing reports folder is not taken as a default. The log opens normally, so
// the failure is written there and the console holds only the opening text; code 2 is the Windows
// number for a file not found.
TEST_F(CommandLineTest, OnlyOutSearchesTheRootFolder) {
  const RunResult r = Run({"/OUT:out.log"});
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.console, kBegin);
  EXPECT_NE(r.log.find("\n[SERROR] FindFirstFile : code=2.\nProcess failed : \n"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace oskaran::testing
