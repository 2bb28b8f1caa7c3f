// The in-memory test engine: reports described as models, served through
// the same model engine as the dumps, behind a layer that
//  - names every object by the way it was reached ("B.rpt/Sections/2/
//    ReportObjects/1/Sub/Links"), so a test can make any operation on any
//    object fail, or give an empty handle for an index of a collection;
//  - can fail the Nth operation of a run;
//  - counts live objects, so a test can assert that every handle taken was
//    given back;
//  - checks that each operation comes in its exact form (method or
//    property read, 16-bit variant or 32-bit index) and records the calls.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dispids.h"
#include "engine/model/report_model.h"
#include "engine/object.h"
#include "engine/provider.h"

namespace oskaran::testing {

class TestEngine final : public engine::Provider {
 public:
  TestEngine();
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  // The main report served for any path whose file name is fileName.
  model::Report& AddReport(const std::string& fileName);

  // The thread readied for the engine, as COM starts on it, unless
  // RefuseThreadStart; the starts not yet matched by a stop are counted.
  bool StartOnThread() override;
  void StopOnThread() override;
  void RefuseThreadStart() { refuseThreadStart_ = true; }
  int ThreadStarts() const { return threadStarts_; }

  // The application under the runtime's ProgID, unless FailCreation.
  platform::HResult CreateDispatch(const char* progId, engine::Handle& out) override;
  // A new application object, as CreateDispatch gives it.
  engine::Handle CreateApplication();

  void FailOn(const std::string& path, engine::DispId id, std::optional<std::int32_t> argument = {});
  void EmptyItem(const std::string& collectionPath, std::int32_t index);
  void FailOperationNumber(long n);  // 1 is the first operation of the run
  void CanCloseFalseTimes(int n) { canCloseFalse_ = n; }
  void FailCreation() { failCreation_ = true; }

  long LiveObjects() const { return live_; }
  long Operations() const { return operations_; }
  int CanCloseCalls() const { return canCloseCalls_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  // "path.Op(args)" for every operation, in order, when recording is on.
  void RecordCalls(bool on) { recordCalls_ = on; }
  const std::vector<std::string>& Calls() const { return calls_; }

  // Used by the layer's objects.
  struct Node;
  engine::Value Serve(Node& node, engine::DispId id, engine::CallKind kind, std::span<const engine::Arg> args);
  void Created() { ++live_; }
  void Destroyed() { --live_; }

 private:
  std::map<std::string, std::shared_ptr<model::Report>> reports_;
  std::set<std::tuple<std::string, engine::DispId, std::optional<std::int32_t>>> failures_;
  std::set<std::pair<std::string, std::int32_t>> emptyItems_;
  std::optional<long> failAt_;
  int canCloseFalse_ = 0;
  int canCloseCalls_ = 0;
  bool failCreation_ = false;
  bool refuseThreadStart_ = false;
  int threadStarts_ = 0;
  long live_ = 0;
  long operations_ = 0;
  bool recordCalls_ = false;
  std::vector<std::string> calls_;
  std::vector<std::string> violations_;
};

// Short ways to describe report objects.
model::ReportObject DatabaseFieldObject(const std::string& name, const std::string& table,
                                        const std::string& field,
                                        engine::ObjectKind kind = engine::ObjectKind::kField);
model::ReportObject FormulaFieldObject(const std::string& name, const std::string& formulaName);
model::ReportObject SubreportObject(const std::string& name, const std::string& subreportName);
model::ReportObject TextObject(const std::string& name);
model::SubreportLink Link(const std::string& mainReportField);
// One area named name holding one section, nameSection, with these objects.
model::Area AreaWith(std::vector<model::ReportObject> objects, const std::string& name = "Area1");
// The report served as fileName: {Orders.Id} placed, {TABLE.FIELD} referenced
// in the record selection formula and not placed, and subreport Sub1,
// which places {Orders.Id}.
void AddReportWithOneUnplacedField(TestEngine& engine, const std::string& fileName);

}  // namespace oskaran::testing
