// The audit of examples/ writes the run log of tests/golden/examples.log,
// Windows-1252 texts included; bad dumps among good ones are one processing
// error each and the run goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "console_texts.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

const std::filesystem::path kSource = OSKARAN_SOURCE_DIR;

TEST(Examples, RunLogIsTheGoldenOne) {
  TempDir work;
  const ToolRun run = RunTool(kSource / "examples", work.path());
  EXPECT_EQ(run.status, 0);
  const std::string log = MaskHeader(run.log);
  EXPECT_EQ(log, Golden("examples.log"));

  // The dumps' UTF-8 texts arrive in Windows-1252, one '?' for a character
  // it cannot hold.
  EXPECT_NE(log.find("[formule nomm\xE9"
                     "e :Prix \x93TTC\x94 \x80]"),
            std::string::npos);
  EXPECT_NE(log.find("[formule nomm\xE9"
                     "e :\xC9"
                     "cart ? objectif]"),
            std::string::npos);
  EXPECT_NE(log.find("   * Agences ?\xF3"
                     "d? : \n"),
            std::string::npos);
  EXPECT_NE(log.find("\"COMMANDES.NUM\xE9RO\""), std::string::npos) << "only a to z are upper-cased";
  EXPECT_EQ(log.find("\xC3"), std::string::npos) << "no UTF-8 left in the run log";
}

TEST(Examples, BadDumpsAreOneProcessingErrorEachAndTheRunGoesOn) {
  TempDir reports, work;
  const std::string good = ReadFile(kSource / "examples" / "Clean.rpt");
  WriteFile(reports / "A_Good.rpt", good);
  WriteFile(reports / "B_Cut.rpt", "placeholder");
  WriteFile(reports / "B_Cut.xml", good.substr(0, good.size() / 2));
  WriteFile(reports / "C_Empty.rpt", "");
  WriteFile(reports / "D_OtherRoot.rpt", "<Rapport/>");
  WriteFile(reports / "E_Binary.rpt", std::string("\xD0\xCF\x11\xE0\0\0\0\0", 8));
  WriteFile(reports / "E_Binary.xml", std::string("\x01\x02\0\xFF<Report", 10));
  WriteFile(reports / "F_Good.rpt", good);

  const ToolRun run = RunTool(reports.path(), work.path());
  EXPECT_EQ(run.status, 0);
  const std::string ok = "   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n";
  const std::string failed = "[SERROR] {processing report}\n  Nombre d'erreurs pour l'\xE9tat : 0\n\n";
  const std::string body =
      "Liste des \xE9tats trait\xE9s :\n\n"
      "- A_Good.rpt\n" +
      ok + "- B_Cut.rpt\n" + failed + "- C_Empty.rpt\n" + failed + "- D_OtherRoot.rpt\n" + failed + "- E_Binary.rpt\n" +
      failed + "- F_Good.rpt\n" + ok;
  EXPECT_NE(run.log.find(body), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Erreur de traitement = 4\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Etats non valides    = 0 sur un total de 6 \xE9tats\n"), std::string::npos) << run.log;
}

TEST(Examples, ALogThatIsADumpTheRunWouldReadIsRefusedUntouched) {
  TempDir reports, work;
  for (const char* name : {"Clean.rpt", "Unplaced.rpt", "Unplaced.xml", "NoDump.rpt"})
    std::filesystem::copy_file(kSource / "examples" / name, reports / name);
  const std::string dump = ReadFile(reports / "Unplaced.xml");
  // An existing dump, and one that the run would look for beside NoDump.rpt.
  for (const std::string& log : {reports / "Unplaced.xml", reports / "NoDump.xml"}) {
    SCOPED_TRACE(log);
    const int status = WaitTool(StartTool({"/DIR:" + reports.path().string(), "/OUT:" + log}, work / "console.txt"));
    EXPECT_EQ(status, 5);
    EXPECT_EQ(ReadFile(work / "console.txt"), kBegin + "[SERROR] Impossible to open/create " + log + " file.\n");
  }
  EXPECT_EQ(ReadFile(reports / "Unplaced.xml"), dump);
  EXPECT_FALSE(std::filesystem::exists(reports / "NoDump.xml"));
}

// A report in a folder whose whole path is longer than the system takes
// is looked up, measured and opened from its folder, by name, both by the
// run's thread and by its workers: it is read as any other.
TEST(Examples, AReportBelowAPathTooLongIsReadFromItsFolder) {
  TempDir reports, work;
  const std::string good = ReadFile(kSource / "examples" / "Clean.rpt");
  WriteFile(reports / "Top.rpt", good);
  const std::string name(250, 'n');
  // Made and removed through descriptors, as no path reaches the deepest.
  std::vector<int> folders = {open(reports.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::string relative;
  while (relative.size() <= PATH_MAX && folders.back() >= 0 && mkdirat(folders.back(), name.c_str(), 0700) == 0) {
    folders.push_back(openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    relative += name + "/";
  }
  ASSERT_GT(relative.size(), std::size_t{PATH_MAX});
  ASSERT_GE(folders.back(), 0);
  const int file = openat(folders.back(), "Deep.rpt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, good.data(), good.size()), static_cast<ssize_t>(good.size()));
  close(file);

  for (const char* jobs : {"/JOBS:0", "/JOBS:2"}) {
    SCOPED_TRACE(jobs);
    const std::string log = work / "out.log";
    const int status = WaitTool(StartTool({"/DIR:" + reports.path().string(), "/OUT:" + log, "/RECURSE", jobs},
                                          work / "console.txt"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(work / "console.txt"), kBegin + "  " + reports.path().string() + "/Top.rpt\n  " +
                                                  reports.path().string() + "/" + relative + "Deep.rpt\n" +
                                                  kSuccess);
    const std::string ok = "   * mainReport :  OK \n  Nombre d'erreurs pour l'\xE9tat : 0\n\n";
    EXPECT_NE(ReadFile(log).find("- Top.rpt\n" + ok + "- " + relative + "Deep.rpt\n" + ok), std::string::npos);
  }

  unlinkat(folders.back(), "Deep.rpt", 0);
  for (std::size_t i = folders.size(); i-- > 0;) {
    if (i + 1 < folders.size()) unlinkat(folders[i], name.c_str(), AT_REMOVEDIR);
    if (folders[i] >= 0) close(folders[i]);
  }
}

}  // namespace
}  // namespace oskaran::testing
