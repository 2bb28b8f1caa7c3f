// Reading ahead changes nothing a run writes: the audit of a folder with
// worker threads reading ahead gives the status, console output and run
// log (byte for byte, date and time masked) of the audit that reads every
// report on the calling thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/file_engine.h"
#include "engine/files/read_ahead.h"
#include "files.h"
#include "in_process_run.h"
#include "shared_files.h"
#include "temp_dir.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(OSKARAN_SOURCE_DIR) / "examples";

InProcessRun RunWithWorkers(unsigned workers, const fs::path& reports, const fs::path& work, bool nativeReading) {
  files::FileEngineOptions options;
  options.readAheadWorkers = workers;
  options.nativeReading = nativeReading;
  fs::remove(work / "out.log");
  return RunInProcess(reports, work, options);
}

// The run with none reading ahead, after checking that one, then three
// workers give the same.
InProcessRun ExpectSameWithReadAhead(const fs::path& reports, bool nativeReading = true) {
  TempDir work;
  const InProcessRun alone = RunWithWorkers(0, reports, work.path(), nativeReading);
  for (const unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " reading ahead");
    const InProcessRun ahead = RunWithWorkers(workers, reports, work.path(), nativeReading);
    EXPECT_EQ(ahead.status, alone.status);
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.log, alone.log);
  }
  return alone;
}

TEST(ReadAheadRun, CorpusFoldersGiveTheSameRunAndTheirExpectedLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  struct Folder {
    fs::path reports, expected;
    bool nativeReading;
  };
  const fs::path samples = SharedCorpus() / "rpt-samples";
  std::vector<Folder> folders = {
      {SharedCorpus() / "boyum", SharedCorpus() / "boyum.native.expected.log", true},
      {SharedCorpus() / "boyum", SharedCorpus() / "boyum.expected.log", false},
  };
  for (const char* folder : {"meridian-executive", "meridian-probes", "meridian-projects", "meridian-template",
                             "parking", "synthetic", "typography"})
    folders.push_back({samples / folder, samples / (std::string(folder) + ".expected.log"), true});
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.expected.filename().string());
    ASSERT_TRUE(fs::is_regular_file(folder.expected));
    const InProcessRun run = ExpectSameWithReadAhead(folder.reports, folder.nativeReading);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.log, ReadFile(folder.expected));
  }
}

// Three rounds of: good dumps, a good native file, a damaged native file
// alone and one with a dump beside it, a placeholder without its dump, a
// cut dump, an empty file, a folder named like a report, and names the run
// passes over; case mixed, so that the search's order is not the bytes'.
TEST(ReadAheadRun, AMixedFolderGivesTheSameRun) {
  TempDir reports;
  const std::string native = ReadFile(kExamples / "Livraisons.rpt");
  const std::string cut = native.substr(0, native.size() / 2);
  const std::string placeholder = ReadFile(kExamples / "Unplaced.rpt");
  for (const char* round : {"1", "2", "3"}) {
    const auto at = [&](const std::string& name) { return reports / (round + name); };
    fs::copy_file(kExamples / "Clean.rpt", at("a_Clean.rpt"));
    WriteFile(at("B_Livraisons.rpt"), native);
    fs::copy_file(kExamples / "Unplaced.rpt", at("c_Unplaced.rpt"));
    fs::copy_file(kExamples / "Unplaced.xml", at("c_Unplaced.xml"));
    WriteFile(at("D_Cut.rpt"), cut);
    WriteFile(at("e_CutWithDump.rpt"), cut);
    fs::copy_file(kExamples / "TwoSubreports.xml", at("e_CutWithDump.xml"));
    fs::copy_file(kExamples / "NoDump.rpt", at("F_NoDump.rpt"));
    WriteFile(at("g_CutDump.rpt"), placeholder);
    WriteFile(at("g_CutDump.xml"), ReadFile(kExamples / "Unplaced.xml").substr(0, 500));
    fs::copy_file(kExamples / "MissingSubreport.rpt", at("H_MissingSubreport.rpt"));
    fs::copy_file(kExamples / "MissingSubreport.xml", at("H_MissingSubreport.xml"));
    WriteFile(at("i_Empty.rpt"), "");
    fs::create_directory(at("J_Folder.rpt"));
    // Passed over: not named *.rpt, or not in lower case.
    fs::copy_file(kExamples / "Clean.rpt", at("k_Clean.RPT"));
    fs::copy_file(kExamples / "Clean.rpt", at("l_Clean.rpt.bak"));
    WriteFile(at("m_Notes.txt"), "notes");
  }

  const InProcessRun run = ExpectSameWithReadAhead(reports.path());
  EXPECT_EQ(run.status, 0);
  // Each round: D_Cut, F_NoDump, g_CutDump, H_MissingSubreport, i_Empty and
  // J_Folder fail; 30 reports in all, none of the names passed over.
  EXPECT_NE(run.log.find("Erreur de traitement = 18\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find(" sur un total de 30 \xE9tats\n"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("k_Clean"), std::string::npos);
  EXPECT_NE(run.log.find("- 3e_CutWithDump.rpt\n   * mainReport :  OK \n   * Ventes par agence :  OK \n"),
            std::string::npos)
      << run.log;

  // The folder named with a separator at its end: paths "<folder>//<name>".
  const InProcessRun slashed = ExpectSameWithReadAhead(reports.path().string() + "/");
  EXPECT_EQ(slashed.log, run.log);
}

}  // namespace
}  // namespace oskaran::testing
