// The run log and console of whole runs, compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "engine/dispids.h"
#include "platform/narrow_text.h"
#include "outputs/log_stream.h"
#include "outputs/run_log.h"
#include "console_texts.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

// googletest builds a new fixture object for every test, so files, reports and failures set up on
// its members in one test do not carry over to the next.
class RunLogTest : public RunFixture {};

// A's only field sits in an area and gives no finding; B's is unplaced. A finding is not an error:
// the status stays 0 and the console ends with kSuccess.
TEST_F(RunLogTest, TwoFilesOneUnplacedFieldOnTheSecond) {
  AddFiles({"A.rpt", "B.rpt"});
  engine.AddReport("A.rpt").areas.push_back(AreaWith({DatabaseFieldObject("Field1", "Orders", "Id")}));
  AddReportWithOneUnplacedField(engine, "B.rpt");

  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n  reports/B.rpt\n" + kSuccess);
  EXPECT_EQ(r.log, Golden("two_files.log"));
}

// C.rpt is in the folder but the engine has no report for it, so opening it fails. The run still
// ends with status 0, and only the closing console line changes, to kErrors.
TEST_F(RunLogTest, FileThatCannotBeOpenedIsOneProcessingError) {
  AddFiles({"A.rpt", "C.rpt"});
  engine.AddReport("A.rpt");
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n  reports/C.rpt\n" + kErrors);
  EXPECT_EQ(r.log, Golden("file_not_opened.log"));
}

TEST_F(RunLogTest, FailureInsideACheckEndsItsOpenReportLine) {
  AddFiles({"B.rpt"});
  engine.AddReport("B.rpt").areas.push_back(AreaWith({DatabaseFieldObject("Field1", "Orders", "Id")}));
  engine.FailOn("B.rpt", engine::dispid::kGroupNameFields);
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.console, kBegin + "  reports/B.rpt\n" + kErrors);
  EXPECT_EQ(r.log, Golden("failure_in_check.log"));
}

// No files are added, so one case finds no match in its folder and the other names a folder that
// is missing. Both stop with status 15 before any file line or closing line reaches the console.
TEST_F(RunLogTest, SearchThatCannotStartEndsTheRun) {
  struct Case {
    const char* directory;
    const char* golden;
  };
  for (const Case& c : {Case{"/DIR:reports", "search_no_match.log"}, Case{"/DIR:missing", "search_no_directory.log"}}) {
    SCOPED_TRACE(c.golden);
    const RunResult r = Run({c.directory, "/OUT:out.log"});
    EXPECT_EQ(r.status, 15);
    EXPECT_EQ(r.console, kBegin);
    EXPECT_EQ(r.log, Golden(c.golden));
  }
}

TEST_F(RunLogTest, SearchEndingWithAnotherCodeIsReportedAfterTheFiles) {
  AddFiles({"A.rpt"});
  engine.AddReport("A.rpt");
  // This is set before the run, yet A.rpt is still listed and handled: the bad end shows only in
  // the closing line and the log, and the status stays 0.
  system.listingEnd = platform::ListingEnd::kOther;
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kErrors);
  EXPECT_EQ(r.log, Golden("search_ends_badly.log"));
}

TEST(RunLogLines, DateAndTimeTakeLeadingZeros) {
  const std::string path = ::testing::TempDir() + "header.log";
  const std::string rule = std::string(120, '-') + "\n";
  // The day comes first and every part but the year is padded to two digits: 2012, 1, 5, 9, 3, 7
  // gives 05/01/2012 and 09:03:07. The second row has two digits everywhere, so padding must add
  // nothing there.
  for (const auto& [time, lines] :
       {std::pair<platform::SystemTime, std::string>{{2012, 1, 5, 9, 3, 7},
                                                     "Date                : 05/01/2012\n"
                                                     "Heure               : 09:03:07\n"},
        {{2026, 12, 31, 23, 59, 58},
         "Date                : 31/12/2026\n"
         "Heure               : 23:59:58\n"}}) {
    outputs::LogStream log;
    ASSERT_TRUE(log.open(path));
    outputs::RunLogWriter writer(log);
    writer.On(audit::RunBegun{{0, nullptr, time}});
    // The log is closed before it is read back, so that no text still buffered is missing from the
    // comparison.
    log.close();
    EXPECT_EQ(ReadFile(path), rule + "Commande            : \n" + lines + rule);
  }
}

// An unplaced field's label is narrowed part by part, and reads as the
// whole label narrowed would: names with accents, characters the log's
// character set cannot hold, control characters, carets and bytes that are
// not UTF-8, at either end of a part too.
TEST(RunLogLines, UnplacedFieldLabelsReadAsTheWholeLabelNarrowed) {
  using audit::Source;
  const std::string path = ::testing::TempDir() + "labels.log";
  const char* const names[] = {"", "Total", "\xC3\xA9t\xC3\xA9", "a\tb^c", "\xE2\x82\xAC\xE4\xB8\x80", "\xC3", "\xA9x",
                               "x\xE2\x82", "^"};
  const Source sources[] = {Source::kRecordSelection, Source::kGroupSelection,   Source::kNamedFormula,
                            Source::kGroupFormula,    Source::kRunningTotal,     Source::kAreaCondition,
                            Source::kSectionCondition, Source::kObjectCondition, Source::kSubreportLink,
                            Source::kGroupName};
  for (const Source source : sources) {
    for (const char* name : names) {
      for (const char* condition : {"EnableSuppress", "\xC3"}) {
        const audit::Context context{source, name, condition};
        outputs::LogStream log;
        // The same path is opened for all 180 combinations (10 sources, 9 names, 2 conditions) and
        // the file is compared whole, so opening has to discard the previous text.
        ASSERT_TRUE(log.open(path));
        outputs::RunLogWriter writer(log);
        writer.On(audit::UnplacedField{"T.\xC3\xA9", context});
        log.close();
        const std::string label = outputs::Visible(platform::NarrowEngineText(outputs::ContextLabel(context)));
        // The two UTF-8 bytes of the key's last letter come out as the single byte E9. The literal
        // is split before "e" because a hex escape takes in every hex digit that follows it.
        EXPECT_EQ(ReadFile(path), "\n     [ERREUR] \"T.\xE9\" non plac\xE9" "e. [" + label + "]")
            << static_cast<int>(source) << " " << name;
      }
    }
  }
}

TEST(RunLogLines, HeaderTimeIsUtcWhateverTheLocalZone) {
  // Fourteen hours ahead of UTC: the local date is often the next day.
  const char* previous = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = previous ? previous : "";
  // POSIX counts TZ offsets westward, so minus 14 is ahead of UTC: from 10:00 UTC on, the local
  // date is already tomorrow's.
  setenv("TZ", "XXX-14", 1);
  tzset();
  const std::time_t before = std::time(nullptr);
  const platform::SystemTime t = platform::UtcNow();
  const std::time_t after = std::time(nullptr);
  // The zone is put back before anything is checked, so a failure cannot leave later tests in the
  // wrong one. An unset TZ is unset again, since an empty value would mean UTC rather than the
  // system's zone.
  if (previous)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // Seconds are left out, so the minute may turn between the readings: with before at 10:04:59 and
  // after at 10:05:00, the time must match one of them. tm counts years from 1900 and months from
  // 0, so 126 and 11 stand for December 2026.
  auto same = [&](std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    return t.year == utc.tm_year + 1900 && t.month == utc.tm_mon + 1 && t.day == utc.tm_mday &&
           t.hour == utc.tm_hour && t.minute == utc.tm_min;
  };
  EXPECT_TRUE(same(before) || same(after)) << t.day << "/" << t.month << " " << t.hour << ":" << t.minute;
}

}  // namespace
}  // namespace oskaran::testing
