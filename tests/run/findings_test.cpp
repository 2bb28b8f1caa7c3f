// What a script can use: exit statuses that tell, help and version, the
// findings as JSON and SARIF, reasons on standard error, whole trees, and
// file names in the run log's character set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "console_texts.h"
#include "engine/dispids.h"
#include "run/run_driver.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test builds a reports/ folder, tells the test engine which reports it serves, runs the tool
// and compares exit status, console, standard error, run log and output files. A file and its
// report are set up apart: AddFiles makes the entry that the search finds, engine.AddReport what
// opening it yields, so a file without a report fails to open. Expected texts list files in the
// search's order, which the indexes into the JSON files array also rely on.
class FindingsTest : public RunFixture {
 protected:
  // reports/ holding what kinds lists: "clean" (a report with its field
  // placed), "unplaced" (one unplaced field), "failed" (a report the engine
  // fails to open).
  void Holding(std::initializer_list<const char*> kinds) {
    // The copy into std::string makes the == tests below compare text; on const char* they would
    // compare addresses.
    for (const std::string kind : kinds) {
      const std::string name = kind + ".rpt";
      AddFiles({name.c_str()});
      if (kind == "failed") {
        engine.FailOn("app", engine::dispid::kOpenReport);  // every open fails: keep it alone
        continue;
      }
      model::Report& r = engine.AddReport(name);
      // For "unplaced" the formula reads "{T.placed} {T.missing}" while the area below places
      // T.placed alone, which leaves exactly one unplaced field, T.MISSING.
      r.recordSelectionFormula = "{T.placed}" + std::string(kind == "unplaced" ? " {T.missing}" : "");
      r.areas.push_back(AreaWith({DatabaseFieldObject("F", "T", "placed")}));
    }
  }
};

TEST_F(FindingsTest, FailAsksForAnExitStatusThatTells) {
  struct Case {
    const char* folder;  // "clean", "unplaced", "failed", "empty"
    std::vector<std::string> options;
    int status;
    const char* failing = nullptr;  // what standard error says the run fails for
  };
  // 17, 18 and 20 are 16 plus 1, 2 and 4, and the help must show the range 17-23, whose top is
  // 16+1+2+4. Asking for a condition does not raise the status, meeting it does: the empty folder
  // under EMPTY,ERRORS gives 20. The rows with 64 are refused command lines, down to a trailing
  // comma or one file named for both outputs.
  const std::vector<Case> cases = {
      {"clean", {"/FAIL:UNPLACED,ERRORS,EMPTY"}, 0},
      {"unplaced", {}, 0},
      {"unplaced", {"/FAIL:UNPLACED"}, 17, "1 unplaced fields (/FAIL:UNPLACED)"},
      {"unplaced", {"/fail:errors"}, 0},
      {"unplaced", {"/FAIL:Errors,unplaced"}, 17, "1 unplaced fields (/FAIL:UNPLACED)"},
      {"failed", {"/FAIL:ERRORS"}, 18, "1 processing errors (/FAIL:ERRORS)"},
      {"failed", {"/FAIL:UNPLACED"}, 0},
      {"empty", {"/FAIL:EMPTY"}, 20, "no report file audited (/FAIL:EMPTY)"},
      {"empty", {"/FAIL:EMPTY,ERRORS"}, 20, "no report file audited (/FAIL:EMPTY)"},
      {"empty", {}, 0},
      {"clean", {"/FAIL:"}, 64},
      {"clean", {"/FAIL:UNPLACED,"}, 64},
      {"clean", {"/FAIL:SOMETIMES"}, 64},
      {"clean", {"/FAILURE:ERRORS"}, 64},
      {"clean", {"/JSON:"}, 64},
      {"clean", {"/SARIF:-"}, 64},
      {"clean", {"/RECURSE:yes"}, 64},
      {"clean", {"/JSON:same", "/SARIF:same"}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.options.empty() ? "" : " " + c.options[0]));
    // The framework sets the fixture up once per test, not per row. Without this pair clean.rpt of
    // the first row would still lie beside unplaced.rpt in the next. TearDown comes first because
    // SetUp has already run; the framework's own TearDown matches the last SetUp.
    TearDown();
    SetUp();
    if (std::string(c.folder) != "empty") Holding({c.folder});
    std::vector<std::string> arguments = {"/DIR:reports", "/OUT:out.log"};
    // A plain search that matches no entry ends with status 15, as the last test shows. With
    // /RECURSE the empty folder is a completed run over zero reports, which is what EMPTY judges.
    if (std::string(c.folder) == "empty") arguments.push_back("/RECURSE");
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult r = Run(arguments);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 64) {
      EXPECT_EQ(r.console, kBadArgs);
    }
    // The last line of standard error, after the totals.
    const std::string said = c.failing ? "oskaran: failing: " + std::string(c.failing) + "\n" : "";
    // Every string ends with the empty string, so for a row without a failing text the first half
    // proves nothing and the search for "failing" does the work. For the other rows ends_with also
    // proves that nothing follows the line.
    EXPECT_EQ(r.errors.ends_with(said) && (c.failing || r.errors.find("failing") == std::string::npos), true)
        << r.errors;
  }
}

TEST_F(FindingsTest, HelpAndVersionExitZeroAndWriteNoLog) {
  for (const char* asked : {"--help", "-h", "/?", "--HELP"}) {
    // No /OUT is given, so help has to be answered before the arguments are required to be
    // complete.
    const RunResult r = Run({"/DIR:reports", asked});
    EXPECT_EQ(r.status, 0) << asked;
    EXPECT_TRUE(r.console.starts_with("Usage: oskaran /DIR:folder /OUT:logfile [options]\n")) << r.console;
    // The tabs around the statuses tie them to their column of the table: a bare 64 could match
    // inside other text.
    for (const char* told :
         {"/DIR:", "/OUT:", "Windows-1252", "French", "\toskaran /DIR:", "/FAIL:", "/JSON:", "/SARIF:", "/RECURSE", "/ENGINE:", "/JOBS:", "--version", "\t17-23\t", "\t64\t", "\t128+N\t"})
      EXPECT_NE(r.console.find(told), std::string::npos) << asked << " " << told;
    EXPECT_FALSE(r.logExists);
  }
  const RunResult r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, "oskaran " OSKARAN_VERSION "\n");
}

TEST_F(FindingsTest, ReasonsAndTotalsGoToStandardErrorTheConsoleStaysAsItWas) {
  Holding({"unplaced"});
  // Counts as a processing error and a report file, but not as an invalid report: of the two files
  // only unplaced.rpt is invalid. The status stays 0 because no /FAIL is given.
  AddFiles({"gone.rpt"});  // served by no report: the open fails
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/gone.rpt\n  reports/unplaced.rpt\n" + kErrors);
  EXPECT_EQ(r.errors,
            "oskaran: reports/gone.rpt: I/O: no report at reports/gone.rpt\n"
            "oskaran: 2 report files, 1 processing errors, 1 unplaced fields, 1 invalid reports\n");

  const RunResult missing = Run({"/DIR:missing", "/OUT:out.log"});
  EXPECT_EQ(missing.status, 15);
  EXPECT_EQ(missing.errors, "oskaran: cannot search missing/*.rpt: no such folder\n");
}

TEST_F(FindingsTest, JsonTellsEachFileItsReportsAndTheirFields) {
  Holding({"unplaced"});
  AddFiles({"gone.rpt"});
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/JSON:out.json"});
  ASSERT_EQ(r.status, 0);
  const Json doc = Json::parse(ReadFile("out.json"));
  EXPECT_EQ(doc["format"], "oskaran-findings");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["exitStatus"], 0);
  EXPECT_EQ(doc["totals"], (Json{{"processingErrors", 1}, {"unplacedFields", 1}, {"invalidReports", 1}, {"totalReports", 2}}));
  ASSERT_EQ(doc["files"].size(), 2u);
  const Json& gone = doc["files"][0];
  EXPECT_EQ(gone["path"], "gone.rpt");
  EXPECT_EQ(gone["outcome"], "failed");
  EXPECT_EQ(gone["error"]["kind"], "I/O");
  EXPECT_EQ(gone["error"]["reason"], "no report at reports/gone.rpt");
  const Json& unplaced = doc["files"][1];
  EXPECT_EQ(unplaced["outcome"], "checked");
  ASSERT_EQ(unplaced["reports"].size(), 1u);
  const Json& report = unplaced["reports"][0];
  // Keys are upper-cased, so {T.missing} of the formula comes out as T.MISSING. The referenced
  // list holds both keys of the formula, and the unplaced one is what remains once T.PLACED is
  // taken away.
  EXPECT_EQ(report["unplaced"],
            Json::parse(R"([{"key":"T.MISSING","context":{"source":"recordSelection","label":"report.RecordSelectionFormula"}}])"));
  EXPECT_EQ(report["placed"], Json::parse(R"(["T.PLACED"])"));
  ASSERT_EQ(report["referenced"].size(), 2u);
  EXPECT_EQ(report["referenced"][0]["key"], "T.PLACED");
}

TEST_F(FindingsTest, JsonOnStandardOutputSendsTheConsoleLinesToStandardError) {
  Holding({"clean"});
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/JSON:-"});
  EXPECT_EQ(r.status, 0);
  // Parsing the whole console is itself a check: a progress line before or after the document
  // would make the parse throw.
  EXPECT_EQ(Json::parse(r.console)["files"][0]["path"], "clean.rpt");
  EXPECT_TRUE(r.errors.starts_with(kBegin + "  reports/clean.rpt\n" + kSuccess)) << r.errors;
}

TEST_F(FindingsTest, AnOutputIsNeverTheRunLogNorAReport) {
  Holding({"clean"});
  std::ofstream("keep.txt") << "kept";
  // The first set spells out its type because the loop cannot deduce one from the bare braces
  // after it. A clash with the run log or a report gives 5, two outputs on one file 64.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"/JSON:out.log"},
                                                  {"/SARIF:reports/clean.rpt"}, {"/JSON:keep.txt", "/SARIF:keep.txt"}}) {
    const RunResult r = Run({"/DIR:reports", "/OUT:out.log", options[0], options.size() > 1 ? options[1] : "/RECURSE"});
    EXPECT_EQ(r.status, options.size() > 1 ? 64 : 5) << options[0];
  }
  // The count constructor is needed: a "\0" literal would make an empty string. The file must
  // still hold its single zero byte after the refused runs.
  EXPECT_EQ(ReadFile("reports/clean.rpt"), std::string(1, '\0'));
  EXPECT_EQ(ReadFile("keep.txt"), "kept");
}

TEST_F(FindingsTest, RecurseAuditsEveryFolderOnceInAFixedOrder) {
  for (const char* folder : {"reports/b", "reports/a/deep", "reports/c", "reports/locked"}) fs::create_directories(folder);
  for (const char* name : {"top.rpt", "b/one.rpt", "a/two.rpt", "a/deep/three.rpt", "c/\xC3\x89t\xC3\xA9.rpt"}) {
    AddFiles({name});
    engine.AddReport(fs::path(name).filename().string());
  }
  // Link targets are relative to the link's own folder: up leads back to reports/a, and again to
  // reports/b, walked before c. Neither may list a report a second time.
  fs::create_directory_symlink("..", "reports/a/deep/up");   // a loop
  fs::create_directory_symlink("../b", "reports/c/again");  // a folder seen already
  // The refused folder becomes one processing error with code 5 and the walk still completes,
  // hence the totals "1 0 0/5": one error, no unplaced field, no invalid report among five.
  system.failListing["reports/locked"] = platform::ListingEnd::kAccessDenied;
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/RECURSE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/top.rpt\n  reports/a/two.rpt\n  reports/a/deep/three.rpt\n"
                                "  reports/b/one.rpt\n  reports/c/\xC3\x89t\xC3\xA9.rpt\n" + kErrors);
  const std::string ok = "   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n";
  EXPECT_EQ(BodyOf(r.log), "- top.rpt\n" + ok + "- a/two.rpt\n" + ok + "- a/deep/three.rpt\n" + ok +
                               "- b/one.rpt\n" + ok + "- c/\xC9t\xE9.rpt\n" + ok +
                               "[SERROR] FindFirstFile : code=5. reports/locked\n");
  EXPECT_EQ(TotalsOf(r.log), "1 0 0/5");
}

TEST_F(FindingsTest, FileNamesReachTheLogInItsCharacterSet) {
  for (const char* name : {"\xC3\x89t\xC3\xA9.rpt", "caf\xE9.rpt", "\xE2\x82\xAC.rpt", "\xE6\x97\xA5.rpt"}) {
    AddFiles({name});
    engine.AddReport(name);
  }
  const RunResult r = RunOnReports();
  // Windows-1252 holds \xC9, \xE9 and the euro sign (\x80); not the
  // ideograph, nor a byte that is no UTF-8.
  const std::string ok = "   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n";
  // The lone \xE9 would be a valid Windows-1252 letter, yet it becomes '?' because names are read
  // as UTF-8. The ideograph's three bytes give one '?', not three.
  EXPECT_EQ(BodyOf(r.log), "- caf?.rpt\n" + ok + "- \xC9t\xE9.rpt\n" + ok + "- \x80.rpt\n" + ok + "- ?.rpt\n" + ok);
  EXPECT_NE(r.console.find("  reports/\xC3\x89t\xC3\xA9.rpt\n"), std::string::npos);
}

// Quotes, a backslash and a byte that is no UTF-8, in keys and names: the
// SARIF message reads as one text, the JSON gives each context whole each
// time it is met.
TEST_F(FindingsTest, OutputsTakeQuotesAndIllFormedTextsWhole) {
  AddFiles({"q\"uote.rpt"});
  model::Report& r = engine.AddReport("q\"uote.rpt");
  // T.A"B stands twice in the first formula and T.C\xC3 in both formulas, to tell a repeat within
  // one context from a second context.
  r.formulaFields = {{"F\"1\\", "{T.A\"B} {T.C\xC3} {T.A\"B}"}, {"F2", "{T.C\xC3}"}};
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "T", "placed")}));
  const RunResult run = Run({"/DIR:reports", "/OUT:out.log", "/JSON:out.json", "/SARIF:out.sarif"});
  ASSERT_EQ(run.status, 0);
  const Json sarif = Json::parse(ReadFile("out.sarif"));
  const Json& results = sarif["runs"][0]["results"];
  ASSERT_EQ(results.size(), 2u);
  // The literal is split because a hex escape takes every hex digit that follows: the e would
  // otherwise join \xA9.
  const std::string label = "formule nomm\xC3\xA9" "e :F\"1\\";
  EXPECT_EQ(results[0]["message"]["text"],
            "\"T.A\"B\" is referenced in " + label + " but not placed on mainReport of q\"uote.rpt.");
  EXPECT_EQ(results[1]["message"]["text"],
            "\"T.C\xEF\xBF\xBD\" is referenced in " + label + " but not placed on mainReport of q\"uote.rpt.");
  EXPECT_EQ(results[1]["locations"][0]["logicalLocations"][1]["fullyQualifiedName"],
            "q\"uote.rpt/mainReport/" + label);
  const Json doc = Json::parse(ReadFile("out.json"));
  const Json& report = doc["files"][0]["reports"][0];
  const Json first = {{"source", "namedFormula"}, {"name", "F\"1\\"}, {"label", label}};
  const Json second = {{"source", "namedFormula"}, {"name", "F2"}, {"label", "formule nomm\xC3\xA9" "e :F2"}};
  EXPECT_EQ(report["unplaced"][1]["context"], first);
  ASSERT_EQ(report["referenced"].size(), 2u);
  // One context although the formula names the key twice; T.C below has two, in the order of the
  // formulas. Json::array keeps the single element a list, where plain braces might copy it.
  EXPECT_EQ(report["referenced"][0]["contexts"], Json::array({first}));
  EXPECT_EQ(report["referenced"][1]["key"], "T.C\xEF\xBF\xBD");
  EXPECT_EQ(report["referenced"][1]["contexts"], Json::array({first, second}));
}

// A folder whose reports are all below it fails as before, with a hint.
TEST_F(FindingsTest, AFolderWithReportsOnlyBelowItHintsAtRecurse) {
  // The subfolder is left empty: its mere presence brings the hint, and the status stays 15.
  fs::create_directories("reports/below");
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log"});
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.errors,
            "oskaran: cannot search reports/*.rpt: no entry matches\n"
            "oskaran: the folder has no report file of its own but has subfolders: /RECURSE audits them\n");
}

}  // namespace
}  // namespace oskaran::testing
