// An audit of report files that the native reader refuses, among good
// ones: each bad file is one processing error and the run goes on (the
// whole run log against tests/golden/native_bad_files.log).
#include <gtest/gtest.h>

#include <string>

#include "engine/rpt/compound_directory.h"
#include "in_process_run.h"
#include "report_builder.h"
#include "temp_dir.h"

namespace oskaran::testing {
namespace {

using namespace rpt_build;

// Orders (Id, Amount): Id placed, Amount only in a named formula.
ReportDefinition Good(Records extraObjects = {}, std::uint16_t extraCount = 0) {
  ReportDefinition d;
  d.contents.push_back(Root(""));
  d.contents.push_back(UsedField("Orders.Id", 1));
  d.contents.push_back(UsedField("Orders.Amount", 2));
  d.contents.push_back(Formula("Total", "Sum ({Orders.Amount})"));
  Records objects = FieldObject("Id1", DatabaseRef("Orders.Id", 0));
  Append(objects, std::move(extraObjects));
  Records details;
  Append(details, Area("DetailArea1", 1,
                       Section(record::kDetailBand, "DetailSection1", static_cast<std::uint16_t>(1 + extraCount),
                               std::move(objects))));
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  d.qeSession = Database("Orders", {{1, "Id"}, {2, "Amount"}});
  return d;
}

void Write(const TempDir& dir, const char* name, const Bytes& bytes) {
  WriteFileBytes((dir.path() / name).string(), bytes);
}

TEST(NativeBadFilesRun, EachIsOneProcessingErrorAndTheRunGoesOn) {
  TempDir reports, work;
  const Bytes good = BuildReportFile(Good());
  Write(reports, "A_Good.rpt", good);
  Write(reports, "B_Cut.rpt", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
  Write(reports, "C_MissingSubdocument.rpt", BuildReportFile(Good(SubreportObject("Subreport1", 3), 1)));
  Write(reports, "D_Unresolved.rpt", BuildReportFile(Good(FieldObject("X1", DatabaseRef("Orders.X", 5)), 1)));
  {
    ReportDefinition d = Good();
    for (Record& r : d.contents)
      if (r.type == record::kArea) r.schema = 0x0800;
    Write(reports, "E_UnknownSchema.rpt", BuildReportFile(d));
  }
  {
    ReportDefinition d = Good();
    for (Record& r : d.contents)
      if (r.type == record::kFormula) r.children.at(0).body.resize(3);  // formula cut inside its text
    Write(reports, "F_RecordCut.rpt", BuildReportFile(d));
  }
  Write(reports, "G_Good.rpt", good);
  // Directories that libgsf would walk into a stack overflow, or for
  // minutes; one at the bounds reads, on whichever thread reads it.
  const auto shaped = [&](DirectoryShape shape, std::size_t count) {
    Bytes file = good;
    AddDirectoryEntries(file, shape, count);
    return file;
  };
  Write(reports, "H_DeepDirectory.rpt", shaped(DirectoryShape::kDeep, 34000));
  Write(reports, "I_WideDirectory.rpt", shaped(DirectoryShape::kWide, 100000));
  Write(reports, "J_DeepDirectoryAtTheBound.rpt", shaped(DirectoryShape::kDeep, rpt::kMaxDirectoryDepth - 8));

  const InProcessRun run = RunInProcess(reports.path(), work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, Golden("native_bad_files.log"));
  for (const char* reason : {"H_DeepDirectory.rpt: directory entries nested more than 4160 links deep",
                             "I_WideDirectory.rpt: more than 4096 directory entries in one storage"})
    EXPECT_NE(run.errors.find(reason), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace oskaran::testing
