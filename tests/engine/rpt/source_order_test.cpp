// Which source OpenReport reads a report from on POSIX: the report file
// natively first, the dump beside it only when that fails, a dump given as
// the report as a dump; and the test seam that turns native reading off.
#include <gtest/gtest.h>

#include <string>

#include "engine/files/file_engine.h"
#include "engine/object.h"
#include "expect_error.h"
#include "files.h"
#include "report_builder.h"
#include "temp_dir.h"
#include "test_system.h"

namespace oskaran::testing {
namespace {

using namespace rpt_build;

ReportDefinition Native() {
  ReportDefinition d;
  d.contents.push_back(Root(""));
  d.contents.push_back(Formula("FromTheFile", "1"));
  d.qeSession = Database("T", {});
  return d;
}

const char* const kDump =
    "<Report Name=\"\"><DataDefinition><FormulaFieldDefinitions>"
    "<FormulaFieldDefinition Name=\"FromTheDump\">2</FormulaFieldDefinition>"
    "</FormulaFieldDefinitions></DataDefinition></Report>";

std::string FirstFormula(const std::string& path, bool nativeReading = true) {
  const auto report = files::LoadReport(RealSystem(), path, nativeReading);
  return report->formulaFields.empty() ? "" : report->formulaFields.front().name;
}

class SourceOrder : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir.path() / name).string(); }
  TempDir dir;
};

TEST_F(SourceOrder, AReportFileIsReadNativelyBeforeTheDumpBesideIt) {
  WriteFileBytes(Path("R.rpt"), BuildReportFile(Native()));
  WriteFile(Path("R.xml"), kDump);
  EXPECT_EQ(FirstFormula(Path("R.rpt")), "FromTheFile");
  EXPECT_EQ(FirstFormula(Path("R.rpt"), /*nativeReading=*/false), "FromTheDump");
}

TEST_F(SourceOrder, TheDumpBesideIsReadWhenTheFileCannotBeReadNatively) {
  Bytes cut = BuildReportFile(Native());
  cut.resize(cut.size() / 2);
  WriteFileBytes(Path("R.rpt"), cut);
  WriteFile(Path("R.xml"), kDump);
  EXPECT_EQ(FirstFormula(Path("R.rpt")), "FromTheDump");
}

TEST_F(SourceOrder, WithoutADumpTheNativeReadersFailureStands) {
  Bytes cut = BuildReportFile(Native());
  cut.resize(cut.size() / 2);
  WriteFileBytes(Path("R.rpt"), cut);
  try {
    files::LoadReport(RealSystem(), Path("R.rpt"));
    ADD_FAILURE() << "read";
  } catch (const engine::Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(Path("R.rpt"))) << e.what();
  }
  EXPECT_TRUE(testing::FailsAsCut([&] { files::LoadReport(RealSystem(), Path("R.rpt")); }, cut.size()));
}

// The dump beside is then the only one read: the file is no dump, and the
// failure tells both.
TEST_F(SourceOrder, ARefusedFileAndABadDumpBesideAreBothTold) {
  Bytes cut = BuildReportFile(Native());
  cut.resize(cut.size() / 2);
  WriteFileBytes(Path("R.rpt"), cut);
  WriteFile(Path("R.xml"), "<Report><DataDefinition></Report>");
  try {
    files::LoadReport(RealSystem(), Path("R.rpt"));
    ADD_FAILURE() << "read";
  } catch (const engine::Error& e) {
    EXPECT_EQ(e.kind(), engine::ErrorKind::kMalformed);
    EXPECT_EQ(std::string(e.what()), "no report dump for " + Path("R.rpt") + ": the file is not an XML document, and " +
                                         Path("R.xml") +
                                         " is not well-formed XML (Start-end tags mismatch at byte 26)");
  }
}

TEST_F(SourceOrder, AReportThatIsADumpIsReadAsADump) {
  WriteFile(Path("R.rpt"), kDump);
  EXPECT_EQ(FirstFormula(Path("R.rpt")), "FromTheDump");
  WriteFile(Path("S.rpt"), "neither");
  WriteFile(Path("S.xml"), kDump);
  EXPECT_EQ(FirstFormula(Path("S.rpt")), "FromTheDump");
}

}  // namespace
}  // namespace oskaran::testing
