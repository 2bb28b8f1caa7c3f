// The placement check of one report: what counts as placed, what as
// referenced, and the lines it writes.
#include <gtest/gtest.h>

#include "run_fixture.h"
#include "engine/dispids.h"
#include "outputs/run_log.h"

namespace oskaran::testing {
namespace {

namespace d = engine::dispid;

// Describes reports in a model engine, runs the audit over them and compares the log text byte for
// byte. A test fills the model that Report() gives, then calls Check(), whose result must equal
// the Block() built from the expected lines. The model has to be complete before the run. Tests
// that audit a second file or look at the run's totals call RunOnReports() themselves and cut the
// log with BodyOf() and TotalsOf().
class PlacementCheckTest : public RunFixture {
 protected:
  // Audits the one report R.rpt and gives its block.
  std::string Check() {
    const RunResult r = RunOnReports();
    // Unplaced fields leave the status at 0. EXPECT is used because an ASSERT returns without a
    // value, which does not compile in a function returning a string.
    EXPECT_EQ(r.status, 0);
    return BodyOf(r.log);
  }
  model::Report& Report() {
    // The list of files and the engine's model are filled separately under the same name, so a
    // test adding a second file has to do both.
    AddFiles({"R.rpt"});
    return engine.AddReport("R.rpt");
  }
};

// Expected texts are in Windows-1252, where \xE9 is é, while the model's names are UTF-8. In
// "plac\xE9" "e." the literal is split because a hex escape takes every hex digit after it, and
// the e would become part of it.
std::string Block(const std::string& reportLines, int count) {
  return "- R.rpt\n" + reportLines + "  Nombre d'erreurs pour l'\xE9tat : " + std::to_string(count) + "\n\n";
}

TEST_F(PlacementCheckTest, ReportWithoutPlacedDatabaseFieldIsNotCompared) {
  model::Report& r = Report();
  r.recordSelectionFormula = "{Orders.Amount} > 0";
  // Neither a formula field nor a text places a database field, so nothing is placed and the
  // missing Orders.Amount goes unreported.
  r.areas.push_back(AreaWith({FormulaFieldObject("F", "Total"), TextObject("T")}));
  EXPECT_EQ(Check(), Block("   * mainReport :  OK \n", 0));
}

TEST_F(PlacementCheckTest, ReportReferringToNoFieldIsOk) {
  Report().areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id")}));
  EXPECT_EQ(Check(), Block("   * mainReport :  OK \n", 0));
}

TEST_F(PlacementCheckTest, WhatCountsAsPlaced) {
  model::Report& r = Report();
  // Six of the eight references find a placed field. Case is ignored for ASCII letters only: É (C3
  // 89) does not match the placed é (C3 A9). The tables _data and _data_ttx count as one, in
  // either direction, and a blob field places its column like any other.
  r.recordSelectionFormula =
      "{orders.id} {_data.code} {_DATA_TTX.name} {blob.data} {Cl\xC3\x89.x} {Cl\xC3\xA9.x} {calc.value} {Twice.x}";
  model::ReportObject computed = FormulaFieldObject("Calc", "value");
  computed.field.tableName = "Calc";  // a formula over a database field places nothing
  computed.field.fieldName = "value";
  // Twice.x is placed two times, which is no error. Calc.value appears here only as a formula
  // field, so it stays unplaced.
  r.areas.push_back(AreaWith({DatabaseFieldObject("F1", "Orders", "ID"), DatabaseFieldObject("F2", "_Data_Ttx", "CODE"),
                              DatabaseFieldObject("F3", "_dAtA", "Name"),
                              DatabaseFieldObject("F4", "Blob", "Data", engine::ObjectKind::kBlobField),
                              DatabaseFieldObject("F5", "Cl\xC3\xA9", "x"), computed, DatabaseFieldObject("F6", "twice", "x"),
                              DatabaseFieldObject("F7", "twice", "x")}));
  EXPECT_EQ(Check(), Block("   * mainReport : \n"
                           "     [ERREUR] \"CL\xC9.X\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     [ERREUR] \"CALC.VALUE\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     Nb errors for this report/subreport : 2\n",
                           2));
}

TEST_F(PlacementCheckTest, KeysAreComparedAsTheEngineGaveThem) {
  // Ł and Ś, Ā and Ă: Windows-1252 holds none of them, so each pair is
  // written alike, yet they name different fields and different subreports.
  model::Report& r = Report();
  // Only Ł.x is placed. Compared after conversion, both keys would read "?.X" and the missing Ś.x
  // would pass as placed.
  r.recordSelectionFormula = "{\xC5\x9A.x} {\xC5\x81.x}";
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "\xC5\x81", "x"), SubreportObject("S1", "\xC4\x80"),
                              SubreportObject("S2", "\xC4\x82")}));
  model::Report first, second;
  first.name = "\xC4\x80";
  first.recordSelectionFormula = "{T.only}";
  first.areas.push_back(AreaWith({DatabaseFieldObject("F", "T", "other")}));
  second.name = "\xC4\x82";
  // Only the first subreport refers to an unplaced field, so the two blocks headed "?" differ and
  // show that each name opened its own subreport.
  r.subreports = {first, second};
  EXPECT_EQ(Check(), Block("   * mainReport : \n"
                           "     [ERREUR] \"?.X\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     Nb errors for this report/subreport : 1\n"
                           "   * ? : \n"
                           "     [ERREUR] \"T.ONLY\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     Nb errors for this report/subreport : 1\n"
                           "   * ? :  OK \n",
                           2));
}

// Written raw, the subreport's name would start a new log line that looks like the heading of a
// file X.rpt. A caret in the text is doubled, so "^J" in the log can only mean a line feed.
TEST_F(PlacementCheckTest, ControlCharactersInEngineTextsAreShownInCaretNotation) {
  model::Report& r = Report();
  r.recordSelectionFormula = "{Orders.A\nB}";
  // The reference is taken from the group field's name, {Orders.<tab>C^}; both the key and the
  // bracketed context are then escaped.
  r.groupNameFields = {{engine::FieldKind::kGroupName, "GroupName ({Orders.\tC^})", "C", ""}};
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id"), SubreportObject("S", "Sub\r\n- X.rpt")}));
  model::Report sub;
  sub.name = "Sub\r\n- X.rpt";
  r.subreports.push_back(sub);
  EXPECT_EQ(Check(), Block("   * mainReport : \n"
                           "     [ERREUR] \"ORDERS.A^JB\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     [ERREUR] \"ORDERS.^IC^^\" non plac\xE9" "e. [Group: GroupName ({Orders.^IC^^})]\n"
                           "     Nb errors for this report/subreport : 2\n"
                           "   * Sub^M^J- X.rpt :  OK \n",
                           2));
}

TEST_F(PlacementCheckTest, AReportFileMayAddAMebibyteToTheLog) {
  // Unplaced fields of 4000-character names, each line written whole, until
  // the next would take the file past its bound: the file is then error 4,
  // and the next file is audited as usual.
  model::Report& r = Report();
  const std::string field(4000, 'F');
  // The line break is counted in front of the line, since each error line begins with one. A line
  // takes 63 bytes besides the 4000 of the name.
  const std::size_t lineBytes = std::string("\n     [ERREUR] \"T.\" non plac\xE9" "e. [report.RecordSelectionFormula]").size() +
                                field.size();
  // For a bound of 2^20 bytes this is (1048576 - 18) / 4063 = 258 lines, with 304 bytes left over,
  // too few for another.
  const std::size_t fitting = (outputs::kMaxLogBytesPerReportFile - std::string("   * mainReport : ").size()) / lineBytes;
  std::string lines;
  // One reference more than fits, so that the last one meets the bound.
  for (std::size_t i = 0; i <= fitting; ++i) {
    // The number replaces the last four characters: the length stays 4000, and the names differ,
    // as a repeated key would be reported only once.
    const std::string name = field.substr(0, field.size() - 4) + std::to_string(1000 + i);
    r.recordSelectionFormula += "{T." + name + "}";
    if (i < fitting) lines += "\n     [ERREUR] \"T." + name + "\" non plac\xE9" "e. [report.RecordSelectionFormula]";
  }
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "T", "placed")}));
  AddFiles({"S.rpt"});
  engine.AddReport("S.rpt");
  const RunResult result = RunOnReports();
  // The error mark follows the last whole line directly. The file's own count stays 0 because its
  // main report was never finished, while the run's totals below do include the lines written.
  EXPECT_EQ(BodyOf(result.log), Block("   * mainReport : " + lines + "[SERROR] {processing report}\n", 0) +
                                    "- S.rpt\n   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n");
  EXPECT_EQ(TotalsOf(result.log), "1 " + std::to_string(fitting) + " 0/2");
}

TEST_F(PlacementCheckTest, LinksComeFirstAndGroupNamesLast) {
  model::Report& r = Report();
  // Customer is also in a link and Region also in a group name. Each is reported once, with the
  // context met first: the link for Customer, this formula for Region.
  r.recordSelectionFormula = "{Orders.Customer} {Orders.Region}";
  r.groupNameFields = {{engine::FieldKind::kGroupName, "GroupName ({Orders.Region})", "Region", ""},
                       {engine::FieldKind::kGroupName, "GroupName ({Orders.Country})", "Country", ""},
                       {engine::FieldKind::kSummary, "Sum ({Orders.Total})", "Total", ""}};  // not a group name: passed over
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id"), SubreportObject("S", "Detail")}));
  model::Report sub;
  sub.name = "Detail";
  // The links are stored with the subreport, but their fields are checked against the main
  // report's placed fields and reported in its block. Orders.Id is placed there, so only Customer
  // is missing.
  sub.links = {Link("{Orders.Customer}"), Link("{Orders.Id}")};
  r.subreports.push_back(sub);
  EXPECT_EQ(Check(), Block("   * mainReport : \n"
                           "     [ERREUR] \"ORDERS.CUSTOMER\" non plac\xE9" "e. [Parameter link to subreport \"Detail\"]\n"
                           "     [ERREUR] \"ORDERS.REGION\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     [ERREUR] \"ORDERS.COUNTRY\" non plac\xE9" "e. [Group: GroupName ({Orders.Country})]\n"
                           "     Nb errors for this report/subreport : 3\n"
                           "   * Detail :  OK \n",
                           3));
}

TEST_F(PlacementCheckTest, LinkThatCannotBeReadEndsOnlyThatObjectsLinks) {
  model::Report& r = Report();
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id"), SubreportObject("S1", "One"),
                              SubreportObject("S2", "Two")}));
  model::Report one, two;
  one.name = "One";
  one.links = {Link("{A.first}"), Link("{A.second}"), Link("{A.third}")};
  two.name = "Two";
  two.links = {Link("{B.only}")};
  r.subreports = {one, two};
  // Positions in the path count from 1: object 2 is S1, and its link 2 is {A.second}. {A.first} is
  // already recorded, {A.third} is not read, and S2's links are read as usual.
  engine.FailOn("R.rpt/Sections/1/ReportObjects/2/Links/2", d::kMainReportField);
  const RunResult result = RunOnReports();
  EXPECT_EQ(BodyOf(result.log), Block("   * mainReport : \n"
                                      "     [ERREUR] \"A.FIRST\" non plac\xE9" "e. [Parameter link to subreport \"One\"]\n"
                                      "     [ERREUR] \"B.ONLY\" non plac\xE9" "e. [Parameter link to subreport \"Two\"]\n"
                                      "     Nb errors for this report/subreport : 2\n"
                                      "   * One :  OK \n"
                                      "   * Two :  OK \n",
                                      2));
  // The leading 0 shows that the failed link is not counted as a processing error.
  EXPECT_EQ(TotalsOf(result.log), "0 2 1/1");
}

TEST_F(PlacementCheckTest, FailureWhileReadingGroupNamesAbandonsTheFile) {
  model::Report& r = Report();
  r.recordSelectionFormula = "{Orders.Amount}";
  r.groupNameFields = {{engine::FieldKind::kGroupName, "GroupName ({Orders.Region})", "Region", ""}};
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id")}));
  // Unlike a failing link, this ends the file. The unplaced Orders.Amount is not reported either,
  // because lines are written only after all references have been gathered.
  engine.FailOn("R.rpt/GroupNameFields/1", d::kName);
  const RunResult result = RunOnReports();
  EXPECT_EQ(BodyOf(result.log), Block("   * mainReport : [SERROR] {processing report}\n", 0));
  EXPECT_EQ(TotalsOf(result.log), "1 0 0/1");
}

TEST_F(PlacementCheckTest, EmptyObjectIsPassedOver) {
  model::Report& r = Report();
  r.recordSelectionFormula = "{Orders.Amount}";
  r.areas.push_back(AreaWith({DatabaseFieldObject("F1", "Orders", "Amount"), DatabaseFieldObject("F2", "Orders", "Id")}));
  // Item 1 is F1, the object placing Orders.Amount, so that field becomes unplaced. F2 must
  // remain: with no database field placed, the report would not be compared at all.
  engine.EmptyItem("R.rpt/Sections/1/ReportObjects", 1);
  EXPECT_EQ(Check(), Block("   * mainReport : \n"
                           "     [ERREUR] \"ORDERS.AMOUNT\" non plac\xE9" "e. [report.RecordSelectionFormula]\n"
                           "     Nb errors for this report/subreport : 1\n",
                           1));
}

TEST_F(PlacementCheckTest, ReferencesWithoutBoundRefuseTheReport) {
  // Every reference copies its context: 70 references under a name of a
  // mebibyte hold more than the limit.
  model::Report& r = Report();
  std::string text;
  // The keys b0 to b69 are all different, so none is dropped as a repeat.
  for (int i = 0; i < 70; ++i) text += "{a.b" + std::to_string(i) + "} ";
  r.formulaFields = {{std::string(1 << 20, 'n'), text}};
  r.areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id")}));
  AddFiles({"S.rpt"});
  engine.AddReport("S.rpt").areas.push_back(AreaWith({DatabaseFieldObject("F", "Orders", "Id")}));
  const RunResult result = RunOnReports();
  // The mark stands where the first error line would begin: nothing of R.rpt was reported, both
  // error counts are 0, and S.rpt is still audited normally.
  EXPECT_EQ(BodyOf(result.log), Block("   * mainReport : [SERROR] {processing report}\n", 0) +
                                    "- S.rpt\n   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n");
  EXPECT_EQ(TotalsOf(result.log), "1 0 0/2");
}

}  // namespace
}  // namespace oskaran::testing
