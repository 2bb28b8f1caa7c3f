// The walk over one report file: main report, then its subreports, and
// what a failure leaves behind.
#include <gtest/gtest.h>

#include "audit/report_record.h"
#include "audit/report_walk.h"
#include "engine/dispids.h"
#include "engine/runtime.h"
#include "audit/listener.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

namespace d = engine::dispid;

model::Report Subreport(const std::string& name, const std::string& referencedTable) {
  model::Report sub;
  sub.name = name;
  sub.recordSelectionFormula = "{" + referencedTable + ".x}";
  sub.areas.push_back(AreaWith({DatabaseFieldObject("F", "Placed", "y")}));
  return sub;
}

// M.rpt: one unplaced field on the main report, subreports One and Two
// (one unplaced field each) in two sections, Inner only inside One.
void DescribeThreeReports(TestEngine& engine) {
  model::Report& m = engine.AddReport("M.rpt");
  m.recordSelectionFormula = "{Main.x}";
  m.areas.push_back(AreaWith({DatabaseFieldObject("F", "Placed", "y"), TextObject("T"), SubreportObject("S1", "One")}, "A"));
  m.areas.push_back(AreaWith({SubreportObject("S2", "Two")}, "B"));
  model::Report one = Subreport("One", "First");
  one.areas[0].sections[0].objects.push_back(SubreportObject("S3", "Inner"));
  m.subreports = {one, Subreport("Two", "Second"), Subreport("Inner", "Never")};
}

const std::string kMain =
    "   * mainReport : \n     [ERREUR] \"MAIN.X\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
    "     Nb errors for this report/subreport : 1\n";
const std::string kOne =
    "   * One : \n     [ERREUR] \"FIRST.X\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
    "     Nb errors for this report/subreport : 1\n";
const std::string kTwo =
    "   * Two : \n     [ERREUR] \"SECOND.X\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
    "     Nb errors for this report/subreport : 1\n";

class ReportWalkTest : public RunFixture {};

TEST_F(ReportWalkTest, MainReportThenSubreportsInSectionAndObjectOrder) {
  AddFiles({"M.rpt"});
  DescribeThreeReports(engine);
  const RunResult r = RunOnReports();
  EXPECT_EQ(BodyOf(r.log), "- M.rpt\n" + kMain + kOne + kTwo + "  Nombre d'erreurs pour l'\xE9tat : 3\n\n");
  EXPECT_EQ(TotalsOf(r.log), "0 3 1/1");
}

TEST_F(ReportWalkTest, FailureInTheSecondSubreportKeepsWhatWasCounted) {
  AddFiles({"M.rpt", "N.rpt"});
  DescribeThreeReports(engine);
  engine.AddReport("N.rpt").areas.push_back(AreaWith({DatabaseFieldObject("F", "Placed", "y")}));
  engine.FailOn("M.rpt/Sections/2/ReportObjects/1/Sub", d::kGroupNameFields);
  const RunResult r = RunOnReports();
  EXPECT_EQ(BodyOf(r.log), "- M.rpt\n" + kMain + kOne + "   * Two : [SERROR] {processing report}\n" +
                               "  Nombre d'erreurs pour l'\xE9tat : 2\n\n"
                               "- N.rpt\n   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n");
  EXPECT_EQ(TotalsOf(r.log), "1 2 0/2");
}

TEST_F(ReportWalkTest, SubreportThatCannotBeOpenedIsAProcessingError) {
  AddFiles({"M.rpt"});
  DescribeThreeReports(engine);
  engine.FailOn("M.rpt/Sections/1/ReportObjects/3", d::kOpenSubreport);
  const RunResult r = RunOnReports();
  EXPECT_EQ(BodyOf(r.log), "- M.rpt\n" + kMain + "[SERROR] {processing report}\n" +
                               "  Nombre d'erreurs pour l'\xE9tat : 1\n\n");
  EXPECT_EQ(TotalsOf(r.log), "1 1 0/1");
}

TEST_F(ReportWalkTest, EmptyObjectIsPassedOverWithoutError) {
  AddFiles({"M.rpt"});
  DescribeThreeReports(engine);
  engine.EmptyItem("M.rpt/Sections/1/ReportObjects", 3);
  const RunResult r = RunOnReports();
  EXPECT_EQ(BodyOf(r.log), "- M.rpt\n" + kMain + kTwo + "  Nombre d'erreurs pour l'\xE9tat : 2\n\n");
}

// A section of more objects than a 16-bit index reaches fails the file
// before any of them is taken: the file is not audited in part, and its
// subreports are not checked.
TEST_F(ReportWalkTest, SectionPastTheSixteenBitIndexFailsTheFileBeforeItsObjects) {
  AddFiles({"M.rpt", "N.rpt"});
  model::Report& m = engine.AddReport("M.rpt");
  m.subreports = {Subreport("One", "First")};
  std::vector<model::ReportObject>& objects = m.areas.emplace_back().sections.emplace_back().objects;
  objects.assign(32768, TextObject("T"));
  objects.front() = SubreportObject("S", "One");
  engine.AddReport("N.rpt").areas.push_back(AreaWith({DatabaseFieldObject("F", "Placed", "y")}));
  engine.RecordCalls(true);
  const RunResult r = RunOnReports();
  EXPECT_EQ(BodyOf(r.log), "- M.rpt\n   * mainReport : [SERROR] {processing report}\n"
                           "  Nombre d'erreurs pour l'\xE9tat : 0\n\n"
                           "- N.rpt\n   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n");
  for (const std::string& call : engine.Calls())
    ASSERT_EQ(call.find("M.rpt/Sections/1/ReportObjects/"), std::string::npos) << call;
}

// Once a file is done, whether its walk completed or failed, its records
// and every object they held are given back; the application alone lives.
TEST_F(ReportWalkTest, NoRecordOutlivesItsFile) {
  struct Case {
    const char* name;
    bool fail;
  };
  for (const Case& c : {Case{"completed", false}, Case{"failed in a subreport", true}}) {
    SCOPED_TRACE(c.name);
    TestEngine walked;
    DescribeThreeReports(walked);
    if (c.fail) walked.FailOn("M.rpt/Sections/1/ReportObjects/3", d::kOpenSubreport);
    {
      const engine::Handle application = walked.CreateApplication();
      struct : audit::Listener {
        void On(const audit::Event&) override {}
      } ignored;
      audit::pProcessReport(application, "M.rpt", "reports/M.rpt", ignored);
      EXPECT_EQ(walked.LiveObjects(), 1);
    }
    EXPECT_EQ(walked.LiveObjects(), 0);
  }
}

// Whichever operation of a run fails, the run reaches its footer, counts
// one processing error at most per file, and gives every object back.
TEST_F(ReportWalkTest, AnyFailingOperationLeavesACompleteRunLog) {
  AddFiles({"M.rpt"});
  DescribeThreeReports(engine);
  RunOnReports();
  const long operations = engine.Operations();
  ASSERT_GT(operations, 1000);
  // The first operations one by one, then a spread of the rest.
  for (long n = 1; n <= operations; n += n < 40 ? 1 : 61) {
    TestEngine failing;
    DescribeThreeReports(failing);
    failing.FailOperationNumber(n);
    const RunResult r = RunOnReports(&failing);
    ASSERT_EQ(r.status, 0) << n;
    ASSERT_EQ(r.log.substr(r.log.size() - 121), std::string(120, '-') + "\n") << n;
    const std::string totals = TotalsOf(r.log);
    ASSERT_TRUE(totals.rfind("0 ", 0) == 0 || totals.rfind("1 ", 0) == 0) << n << " " << totals;
    ASSERT_EQ(failing.LiveObjects(), 0) << n;
  }
}

}  // namespace
}  // namespace oskaran::testing
