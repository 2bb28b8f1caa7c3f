// A baseline: the findings of an accepted run, after which /FAIL: fails
// for new findings alone; each finding marked new or unchanged in JSON and
// SARIF, the baseline's that are gone listed as absent; a baseline the run
// cannot use refused before anything is written.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "run_fixture.h"

namespace oskaran::testing {
namespace {

using Json = nlohmann::json;

// A folder: each report file by name, with the keys its main report leaves
// unplaced, "Sub:KEY" for its subreport Sub's; "fails" for a file that
// cannot be opened.
using Folder = std::map<std::string, std::vector<std::string>>;

class BaselineTest : public RunFixture {
 protected:
  static void Holding(TestEngine& engine, const Folder& folder) {
    for (const auto& [name, keys] : folder) {
      WriteFile("reports/" + name, std::string(1, '\0'));
      if (keys.size() == 1 && keys[0] == "fails") continue;  // served by no report: the open fails
      model::Report& main = engine.AddReport(name);
      // A report without any field placed is not checked: each places one.
      std::vector<model::ReportObject> objects = {DatabaseFieldObject("P", "T", "placed")};
      std::map<std::string, model::Report> subreports;
      for (const std::string& key : keys) {
        const std::size_t colon = key.find(':');
        if (colon == std::string::npos) {
          main.recordSelectionFormula += "{T." + key + "} ";
          continue;
        }
        model::Report& sub = subreports[key.substr(0, colon)];
        sub.name = key.substr(0, colon);
        sub.recordSelectionFormula += "{T." + key.substr(colon + 1) + "} ";
      }
      for (auto& [subName, sub] : subreports) {
        sub.areas.push_back(AreaWith({DatabaseFieldObject("P", "T", "placed")}));
        objects.push_back(SubreportObject("S" + subName, subName));
        main.subreports.push_back(sub);
      }
      main.areas.push_back(AreaWith(objects));
    }
  }

  // The run over before, whose JSON is the baseline, then the run over now
  // against it.
  // Each run on an engine of its own, in a folder of its own.
  RunResult Against(const Folder& before, const Folder& now, const std::vector<std::string>& options) {
    std::string baseline;
    {
      TestEngine engines;
      Holding(engines, before);
      EXPECT_EQ(Run({"/DIR:reports", "/OUT:out.log", "/JSON:base.json"}, &engines).status, 0);
      baseline = ReadFile("base.json");
    }
    TearDown();
    SetUp();
    WriteFile("base.json", baseline);
    TestEngine engines;
    Holding(engines, now);
    std::vector<std::string> arguments = {"/DIR:reports", "/OUT:out.log", "/BASELINE:base.json", "/JSON:now.json",
                                          "/SARIF:now.sarif"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult r = Run(arguments, &engines);
    EXPECT_EQ(engines.LiveObjects(), 0);
    return r;
  }
};

// The states of the JSON's findings, "file|report|key=state" or
// "file|kind=state", then the absent ones.
std::vector<std::string> States(const Json& document) {
  std::vector<std::string> states;
  for (const Json& file : document["files"]) {
    if (file.contains("error"))
      states.push_back(file["path"].get<std::string>() + "|" + file["error"]["kind"].get<std::string>() + "=" +
                       file["error"]["baselineState"].get<std::string>());
    for (const Json& report : file["reports"])
      for (const Json& field : report["unplaced"])
        states.push_back(file["path"].get<std::string>() + "|" + report["name"].get<std::string>() + "|" +
                         field["key"].get<std::string>() + "=" + field["baselineState"].get<std::string>());
  }
  for (const Json& gone : document["baseline"]["absent"])
    states.push_back(gone["path"].get<std::string>() + "|" +
                     (gone.contains("key") ? gone["report"].get<std::string>() + "|" + gone["key"].get<std::string>()
                                           : gone["errorKind"].get<std::string>()) +
                     "=absent");
  return states;
}

// The SARIF results' states, "ruleId=state", in order.
std::vector<std::string> SarifStates(const Json& log) {
  std::vector<std::string> states;
  for (const Json& result : log["runs"][0]["results"])
    states.push_back(result["ruleId"].get<std::string>() + "=" + result["baselineState"].get<std::string>());
  return states;
}

TEST_F(BaselineTest, OnlyNewFindingsFailAndEachIsMarked) {
  const Folder before = {{"A.rpt", {"X"}}, {"B.rpt", {"Y", "Sub:Z"}}, {"C.rpt", {"fails"}}};
  struct Case {
    const char* name;
    Folder now;
    int status;  // with /FAIL:UNPLACED,ERRORS
    std::string counts;
    std::vector<std::string> states;
    std::vector<std::string> sarif;
  };
  const std::vector<Case> cases = {
      {"the same findings", before, 0, "0 new, 4 unchanged, 0 fixed",
       {"A.rpt||T.X=unchanged", "B.rpt||T.Y=unchanged", "B.rpt|Sub|T.Z=unchanged", "C.rpt|I/O=unchanged"},
       {"OSK001=unchanged", "OSK001=unchanged", "OSK001=unchanged", "OSK002=unchanged"}},
      {"one new", {{"A.rpt", {"X", "W"}}, {"B.rpt", {"Y", "Sub:Z"}}, {"C.rpt", {"fails"}}}, 17,
       "1 new, 4 unchanged, 0 fixed",
       {"A.rpt||T.X=unchanged", "A.rpt||T.W=new", "B.rpt||T.Y=unchanged", "B.rpt|Sub|T.Z=unchanged",
        "C.rpt|I/O=unchanged"},
       {"OSK001=unchanged", "OSK001=new", "OSK001=unchanged", "OSK001=unchanged", "OSK002=unchanged"}},
      {"one fixed", {{"A.rpt", {}}, {"B.rpt", {"Y", "Sub:Z"}}, {"C.rpt", {"fails"}}}, 0,
       "0 new, 3 unchanged, 1 fixed",
       {"B.rpt||T.Y=unchanged", "B.rpt|Sub|T.Z=unchanged", "C.rpt|I/O=unchanged", "A.rpt||T.X=absent"},
       {"OSK001=unchanged", "OSK001=unchanged", "OSK002=unchanged", "OSK001=absent"}},
      {"a renamed subreport", {{"A.rpt", {"X"}}, {"B.rpt", {"Y", "Renamed:Z"}}, {"C.rpt", {"fails"}}}, 17,
       "1 new, 3 unchanged, 1 fixed",
       {"A.rpt||T.X=unchanged", "B.rpt||T.Y=unchanged", "B.rpt|Renamed|T.Z=new", "C.rpt|I/O=unchanged",
        "B.rpt|Sub|T.Z=absent"},
       {"OSK001=unchanged", "OSK001=unchanged", "OSK001=new", "OSK002=unchanged", "OSK001=absent"}},
      {"a file that now fails", {{"A.rpt", {"fails"}}, {"B.rpt", {"Y", "Sub:Z"}}, {"C.rpt", {"fails"}}}, 18,
       "1 new, 3 unchanged, 1 fixed",
       {"A.rpt|I/O=new", "B.rpt||T.Y=unchanged", "B.rpt|Sub|T.Z=unchanged", "C.rpt|I/O=unchanged",
        "A.rpt||T.X=absent"},
       {"OSK002=new", "OSK001=unchanged", "OSK001=unchanged", "OSK002=unchanged", "OSK001=absent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const RunResult r = Against(before, c.now, {"/FAIL:UNPLACED,ERRORS"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.errors.find("oskaran: against the baseline: " + c.counts + "\n"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("failing") != std::string::npos, c.status != 0) << r.errors;
    const Json document = Json::parse(ReadFile("now.json"));
    EXPECT_EQ(States(document), c.states);
    EXPECT_EQ(SarifStates(Json::parse(ReadFile("now.sarif"))), c.sarif);
  }
}

// A changed first context leaves the field what it was; the run log is
// that of the run without a baseline.
TEST_F(BaselineTest, AContextThatMovedIsUnchangedAndTheLogIsTheSame) {
  {
    TestEngine before;
    Holding(before, {{"A.rpt", {"X"}}});
    ASSERT_EQ(Run({"/DIR:reports", "/OUT:out.log", "/JSON:base.json"}, &before).status, 0);
  }
  const std::string baseline = ReadFile("base.json");
  TearDown();
  SetUp();
  model::Report& moved = engine.AddReport("A.rpt");
  AddFiles({"A.rpt"});
  moved.groupSelectionFormula = "{T.X}";
  moved.areas.push_back(AreaWith({DatabaseFieldObject("P", "T", "placed")}));
  WriteFile("base.json", baseline);
  const RunResult plain = Run({"/DIR:reports", "/OUT:out.log"});
  const RunResult against = Run({"/DIR:reports", "/OUT:out.log", "/BASELINE:base.json", "/JSON:now.json"});
  // The run log but for its command line.
  EXPECT_EQ(BodyOf(against.log), BodyOf(plain.log));
  EXPECT_EQ(TotalsOf(against.log), TotalsOf(plain.log));
  EXPECT_EQ(against.console, plain.console);
  EXPECT_EQ(States(Json::parse(ReadFile("now.json"))), std::vector<std::string>{"A.rpt||T.X=unchanged"});
}

TEST_F(BaselineTest, ABaselineTheRunCannotUseIsRefusedAndNothingIsWritten) {
  Holding(engine, {{"A.rpt", {"X"}}});
  WriteFile("out.log", "kept\n");
  struct Case {
    const char* file;
    const char* text;  // nullptr: no such file
    std::string why;
  };
  const std::vector<Case> cases = {
      {"missing.json", nullptr, "cannot be read (No such file or directory)"},
      {"garbage.json", "not json", "is not JSON (Invalid value. at offset 1)"},
      {"sarif.json", R"({"version":"2.1.0","runs":[]})",
       "is not a findings document (its \"format\" is not \"oskaran-findings\")"},
      {"later.json", R"({"format":"oskaran-findings","version":2,"files":[]})",
       "has a version this tool does not read (it reads version 1)"},
      {"nofiles.json", R"({"format":"oskaran-findings","version":1})", "is not a findings document (no \"files\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.text) WriteFile(c.file, c.text);
    const RunResult r =
        Run({"/DIR:reports", "/OUT:out.log", std::string("/BASELINE:") + c.file, "/SARIF:now.sarif"});
    EXPECT_EQ(r.status, 66);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.errors, "oskaran: the baseline " + std::string(c.file) + " " + c.why + "\n");
    EXPECT_EQ(ReadFile("out.log"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists("now.sarif"));
  }
  EXPECT_EQ(engine.Operations(), 0);
}

}  // namespace
}  // namespace oskaran::testing
