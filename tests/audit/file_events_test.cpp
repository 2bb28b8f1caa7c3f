// A file's walk kept as events and handed over later gives a listener
// exactly what the walk itself gives it, whichever event the listener
// refuses, with or without the detail, after a failure of the walk too.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "audit/file_events.h"
#include "audit/report_record.h"
#include "audit/report_walk.h"
#include "engine/dispids.h"
#include "test_engine.h"

namespace oskaran::testing {
namespace {

// Writes down every event as a line; refuses (throws) the event numbered
// refuseAt, counting from 0.
class Transcript final : public audit::Listener {
 public:
  Transcript(bool detail, int refuseAt) : detail_(detail), refuseAt_(refuseAt) {}

  void ReportFileBegun(std::string_view f, std::string_view p) override { Note("file " + S(f) + " " + S(p)); }
  void ReportBegun(std::string_view n, bool s) override { Note("report " + S(n) + (s ? " sub" : "")); }
  void UnplacedField(std::string_view k, const audit::Context& c) override {
    Note("unplaced " + S(k) + " " + std::to_string(static_cast<int>(c.source)) + " " + S(c.name) + " " +
         S(c.condition));
  }
  void ReportEnded(std::int32_t u) override { Note("report end " + std::to_string(u)); }
  void ReportFileEnded(std::int32_t u, bool w) override {
    Note("file end " + std::to_string(u) + (w ? " whole" : ""));
  }
  void Error(const audit::ProcessingError& e) override {
    Note("error " + std::to_string(static_cast<int>(e.number)) + " " + S(engine::ErrorKindName(e.kind)) + " " +
         S(e.reason));
  }
  bool WantsDetail() const override { return detail_; }
  void ReportRead(std::string_view h) override { Note("read " + S(h)); }
  void ReportFieldsGathered(const std::shared_ptr<const audit::ReportFields>& f) override {
    Note("fields " + std::to_string(f->referenced.size()) + " " + std::to_string(f->placed.keys().size()));
  }

  std::vector<std::string> lines;
  bool escaped = false;  // a refusal went past the walk

 private:
  static std::string S(std::string_view text) { return std::string(text); }
  void Note(std::string line) {
    if (static_cast<int>(lines.size()) == refuseAt_) {
      lines.push_back("refused: " + line);
      throw std::runtime_error("refused");
    }
    lines.push_back(std::move(line));
  }

  bool detail_;
  int refuseAt_;
};

void Describe(TestEngine& engine) {
  model::Report& m = engine.AddReport("M.rpt");
  m.recordSelectionFormula = "{Main.x} + {Main.y}";
  m.areas.push_back(AreaWith({DatabaseFieldObject("F", "Main", "y"), SubreportObject("S1", "One"),
                              SubreportObject("S2", "Two")}));
  model::Report one;
  one.name = "One";
  one.recordSelectionFormula = "{First.x}";
  one.areas.push_back(AreaWith({DatabaseFieldObject("F", "First", "z")}));
  model::Report two = one;
  two.name = "Two";
  two.recordSelectionFormula = "{Second.x} {Second.y}";
  m.subreports = {one, two};
}

Transcript Live(TestEngine& engine, bool detail, int refuseAt) {
  Transcript transcript(detail, refuseAt);
  const engine::Handle application = engine.CreateApplication();
  try {
    audit::pProcessReport(application, "M.rpt", "reports/M.rpt", transcript);
  } catch (const std::runtime_error&) {
    transcript.escaped = true;
  }
  return transcript;
}

Transcript Replayed(TestEngine& engine, bool detail, int refuseAt) {
  audit::FileEvents events(detail);
  {
    const engine::Handle application = engine.CreateApplication();
    audit::pProcessReport(application, "M.rpt", "reports/M.rpt", events);
  }
  Transcript transcript(detail, refuseAt);
  try {
    events.Replay(transcript);
  } catch (const std::runtime_error&) {
    transcript.escaped = true;
  }
  return transcript;
}

TEST(FileEventsTest, ReplayGivesWhatTheWalkGivesWhicheverEventIsRefused) {
  struct Case {
    const char* name;
    bool detail;
    bool failSecondSubreport;
  };
  for (const Case& c : {Case{"plain", false, false}, Case{"detail", true, false},
                        Case{"walk fails", false, true}, Case{"walk fails, detail", true, true}}) {
    SCOPED_TRACE(c.name);
    TestEngine engine;
    Describe(engine);
    if (c.failSecondSubreport) engine.FailOn("M.rpt/Sections/1/ReportObjects/3/Sub", engine::dispid::kGroupNameFields);
    const std::vector<std::string> whole = Live(engine, c.detail, -1).lines;
    const std::size_t events = whole.size();
    ASSERT_GT(events, 8u);
    EXPECT_EQ(whole[events - 2].rfind("error 4 ", 0) == 0, c.failSecondSubreport) << whole[events - 2];
    // Every event refused in turn, and none.
    for (int refuseAt = -1; refuseAt <= static_cast<int>(events); ++refuseAt) {
      SCOPED_TRACE("refused at " + std::to_string(refuseAt));
      const Transcript live = Live(engine, c.detail, refuseAt);
      const Transcript replayed = Replayed(engine, c.detail, refuseAt);
      EXPECT_EQ(replayed.lines, live.lines);
      EXPECT_EQ(replayed.escaped, live.escaped);
    }
    EXPECT_EQ(engine.LiveObjects(), 0);
  }
}

}  // namespace
}  // namespace oskaran::testing
