// The writers take nothing but events: a file's events handed to the
// console and to the JSON findings over streams in memory give their
// whole texts, with no file and no run behind them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "audit/listener.h"
#include "outputs/console.h"
#include "outputs/json_findings.h"
#include "outputs/sarif_findings.h"

namespace oskaran::outputs {
namespace {

// A file of one report with one unplaced field, then a file that failed.
std::vector<audit::Event> TwoFiles() {
  audit::ProcessingError failed;
  failed.kind = engine::ErrorKind::kMalformed;
  failed.reason = "the record 0x0004 lacks its record 0x0005";
  return {
      audit::RunBegun{{0, nullptr, {2026, 12, 19, 8, 5, 3}}},
      audit::ReportsBegun{},
      audit::ReportFileBegun{"A.rpt", "dir/A.rpt"},
      audit::ReportBegun{"dir/A.rpt", false},
      audit::UnplacedField{"T.X", {audit::Source::kNamedFormula, "Total", ""}},
      audit::ReportEnded{1},
      audit::ReportFileEnded{1, true},
      audit::ReportFileBegun{"B.rpt", "dir/B.rpt"},
      failed,
      audit::ReportFileEnded{0, false},
  };
}

TEST(Writers, TakeTheirTextsFromTheEventsAlone) {
  std::ostringstream lines, reasons, document;
  ConsoleWriter console(lines, reasons, "out.log");
  JsonFindings json(document, "dir", false);
  audit::Tally tally;
  for (const audit::Event& event : TwoFiles()) {
    console.On(event);
    json.On(event);
    tally.On(event);
  }
  EXPECT_EQ(lines.str(), "  dir/A.rpt\n  dir/B.rpt\n");
  EXPECT_EQ(reasons.str(), "oskaran: dir/B.rpt: malformed: the record 0x0004 lacks its record 0x0005\n");
  EXPECT_EQ(tally.totals(), (audit::Totals{1, 1, 1, 2}));

  ASSERT_TRUE(json.Finish({18, true}, tally.totals()));
  const nlohmann::json found = nlohmann::json::parse(document.str());
  EXPECT_EQ(found["exitStatus"], 18);
  ASSERT_EQ(found["files"].size(), 2u);
  EXPECT_EQ(found["files"][0]["path"], "A.rpt");  // relative to /DIR:
  EXPECT_EQ(found["files"][0]["reports"][0]["unplaced"][0]["key"], "T.X");
  EXPECT_EQ(found["files"][0]["reports"][0]["unplaced"][0]["context"]["label"], "formule nomm\xC3\xA9" "e :Total");
  EXPECT_EQ(found["files"][1]["error"]["kind"], "malformed");
}

// Built on a thread of their own or on the caller's, the documents are
// the same bytes, over more files than the pieces that may wait.
TEST(Writers, GiveTheSameBytesOnTheirOwnThreadAsOnTheCallers) {
  std::vector<audit::Event> events;
  for (int copy = 0; copy < 40; ++copy)
    for (const audit::Event& event : TwoFiles())
      if (copy == 0 || !std::holds_alternative<audit::RunBegun>(event)) events.push_back(event);
  std::string texts[2][2];  // [ownThread][JSON, SARIF]
  for (const bool ownThread : {false, true}) {
    std::ostringstream json, sarif;
    JsonFindings jsonWriter(json, "dir", false, nullptr, false, ownThread);
    SarifFindings sarifWriter(sarif, "dir", nullptr, ownThread);
    audit::Tally tally;
    for (const audit::Event& event : events) {
      jsonWriter.On(event);
      sarifWriter.On(event);
      tally.On(event);
    }
    ASSERT_TRUE(jsonWriter.Finish({18, true}, tally.totals()));
    ASSERT_TRUE(sarifWriter.Finish({18, true}, tally.totals()));
    texts[ownThread][0] = json.str();
    texts[ownThread][1] = sarif.str();
  }
  EXPECT_EQ(texts[1][0], texts[0][0]);
  EXPECT_EQ(texts[1][1], texts[0][1]);
  EXPECT_EQ(nlohmann::json::parse(texts[1][0])["files"].size(), 80u);
  EXPECT_EQ(nlohmann::json::parse(texts[1][1])["runs"][0]["results"].size(), 80u);
}

}  // namespace
}  // namespace oskaran::outputs
