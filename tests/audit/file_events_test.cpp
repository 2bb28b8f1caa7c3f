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
  // A refuseAt of -1 refuses nothing: it is compared with the number of lines so far, which starts
  // at 0.
  Transcript(bool detail, int refuseAt) : detail_(detail), refuseAt_(refuseAt) {}

  void On(const audit::Event& event) override {
    // The generic lambda lets overload resolution pick the Line for the event's own type.
    audit::Dispatch(event, [this](const auto& e) { Note(Line(e)); });
  }
  bool WantsDetail() const override { return detail_; }

  std::vector<std::string> lines;
  bool escaped = false;  // a refusal went past the walk

 private:
  static std::string S(std::string_view text) { return std::string(text); }
  static std::string Line(const audit::ReportFileBegun& e) { return "file " + S(e.fileName) + " " + S(e.path); }
  static std::string Line(const audit::ReportBegun& e) { return "report " + S(e.name) + (e.subreport ? " sub" : ""); }
  static std::string Line(const audit::UnplacedField& e) {
    return "unplaced " + S(e.key) + " " + std::to_string(static_cast<int>(e.context.source)) + " " +
           S(e.context.name) + " " + S(e.context.condition);
  }
  static std::string Line(const audit::ReportEnded& e) { return "report end " + std::to_string(e.unplaced); }
  static std::string Line(const audit::ReportFileEnded& e) {
    return "file end " + std::to_string(e.unplaced) + (e.whole ? " whole" : "");
  }
  static std::string Line(const audit::ProcessingError& e) {
    return "error " + std::to_string(static_cast<int>(e.number)) + " " + S(engine::ErrorKindName(e.kind)) + " " +
           S(e.reason);
  }
  static std::string Line(const audit::ReportRead& e) { return "read " + S(e.how); }
  // Reduced to three counts; contexts adds up over the referenced fields, so two fields with one
  // context and one with two give "3 4" before the placed count.
  static std::string Line(const audit::ReportFieldsGathered& e) {
    std::size_t referenced = 0, contexts = 0, placed = 0;
    e.fields->ForEachReferenced([&](std::string_view, const auto& each) {
      ++referenced;
      each([&](std::string_view) { ++contexts; });
    });
    e.fields->ForEachPlaced([&](std::string_view) { ++placed; });
    return "fields " + std::to_string(referenced) + " " + std::to_string(contexts) + " " + std::to_string(placed);
  }
  // A type without an overload still takes a line, so it counts towards refuseAt and a missing or
  // extra one shows in the comparison.
  template <class Other>
  static std::string Line(const Other&) {
    return "other";
  }
  void Note(std::string line) {
    // The refused event is written down before the throw, which moves the count past refuseAt:
    // with refuseAt 2 the third event is refused, and a fourth, should one come, is taken
    // normally.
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
  // The order matters: S2 is the third object, and the test plants its failure by that number.
  m.areas.push_back(AreaWith({DatabaseFieldObject("F", "Main", "y"), SubreportObject("S1", "One"),
                              SubreportObject("S2", "Two")}));
  model::Report one;
  one.name = "One";
  one.recordSelectionFormula = "{First.x}";
  one.areas.push_back(AreaWith({DatabaseFieldObject("F", "First", "z")}));
  // A copy of One, so Two still places First.z while its formula names fields of Second.
  model::Report two = one;
  two.name = "Two";
  two.recordSelectionFormula = "{Second.x} {Second.y}";
  m.subreports = {one, two};
}

// The walk calls the transcript directly. The transcript is made outside the try, so the lines up
// to a refusal outlive the exception.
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

// Records the walk first, with nothing refused, then plays it to a fresh transcript. Both get the
// same detail flag, since a plain recording could not be compared with a detailed walk.
Transcript Replayed(TestEngine& engine, bool detail, int refuseAt) {
  audit::FileEvents events(detail);
  {
    // The scope gives the application back before the replay, which therefore cannot lean on this
    // handle.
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
    // The run without a refusal gives the number of events, which bounds the loop below.
    const std::vector<std::string> whole = Live(engine, c.detail, -1).lines;
    const std::size_t events = whole.size();
    // The index events - 2 needs two lines at least; the higher bound also catches a walk that
    // ended early.
    ASSERT_GT(events, 8u);
    // rfind at position 0 tests for a prefix. The last line but one must be the error exactly when
    // a failure was planted, which proves that the planted failure took effect.
    EXPECT_EQ(whole[events - 2].rfind("error 4 ", 0) == 0, c.failSecondSubreport) << whole[events - 2];
    // Every event refused in turn, and none.
    for (int refuseAt = -1; refuseAt <= static_cast<int>(events); ++refuseAt) {
      // Both ends refuse nothing: -1 matches no count, and events is reached only after the last
      // event. At that upper end, a replay with one event too many would have it refused and so
      // show it.
      SCOPED_TRACE("refused at " + std::to_string(refuseAt));
      const Transcript live = Live(engine, c.detail, refuseAt);
      const Transcript replayed = Replayed(engine, c.detail, refuseAt);
      EXPECT_EQ(replayed.lines, live.lines);
      EXPECT_EQ(replayed.escaped, live.escaped);
    }
    // Counted after the refused runs too: an exception passing through the walk must not leave an
    // engine object held.
    EXPECT_EQ(engine.LiveObjects(), 0);
  }
}

}  // namespace
}  // namespace oskaran::testing
