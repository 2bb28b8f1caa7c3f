/*
 * Puts a layer of Node objects between the caller and the model engine. An Invoke on a node goes
 * to TestEngine::Serve, which logs the call, checks its form, applies the failures a test has
 * planned, and then asks the wrapped inner object. An object that comes back is wrapped in a new
 * node with a longer path, so everything reached from the application passes through Serve as
 * well. Nodes share the counters and plans of one TestEngine through a plain pointer, so that
 * engine must outlive them. The functions at the end build small report models for it to serve.
 */
#include "test_engine.h"

#include "engine/dispids.h"
#include "engine/model/model_engine.h"
#include "engine/runtime.h"

namespace oskaran::testing {

namespace d = engine::dispid;
using engine::Arg;
using engine::CallKind;
using engine::DispId;
using engine::Handle;
using engine::Value;

// Wraps one object of the model engine. The constructor and Destroy report to the engine in pairs,
// so LiveObjects is the number of nodes that still exist.
struct TestEngine::Node : engine::Object {
  Node(TestEngine* owner, Handle innerObject, std::string objectPath, std::string objectType)
      : engine(owner), inner(std::move(innerObject)), path(std::move(objectPath)), type(std::move(objectType)) {
    engine->Created();
  }
  void Destroy() override {
    // Must come before the delete, which ends the life of the engine member too.
    engine->Destroyed();
    delete this;
  }
  Value Invoke(DispId id, CallKind kind, std::span<const Arg> args) override {
    return engine->Serve(*this, id, kind, args);
  }

  TestEngine* engine;
  Handle inner;
  std::string path;
  std::string type;
};

namespace {

bool IsI2Collection(const std::string& type) {
  return type == "Areas" || type == "Sections" || type == "ReportObjects";
}
bool IsI4Collection(const std::string& type) {
  return type == "FormulaFields" || type == "GroupNameFields" || type == "RunningTotalFields" || type == "Links";
}

// at() throws std::out_of_range for a type outside the table, so a collection added to either
// predicate above needs an entry here as well.
std::string ElementOf(const std::string& collection) {
  static const std::map<std::string, std::string> elements = {
      {"Areas", "Area"},
      {"Sections", "Section"},
      {"ReportObjects", "ReportObject"},
      {"FormulaFields", "FormulaField"},
      {"GroupNameFields", "GroupNameField"},
      {"RunningTotalFields", "RunningTotal"},
      {"Links", "Link"}};
  return elements.at(collection);
}

std::string OperationName(const std::string& type, DispId id) {
  switch (id) {
    case d::kItem: return "Item";
    case d::kKind: return "Kind";
    case d::kField: return "Field";
    case d::kText: return "Text";
    case d::kSubreportName: return "SubreportName";
    case d::kOpenSubreport: return "OpenSubreport";
    case d::kReportObjects: return "ReportObjects";
    case d::kCount: return "Count";
    case d::kFormulaName: return "FormulaName";
    case d::kFieldName: return "FieldName";
    case d::kAreas: return "Areas";
    case d::kSections: return "Sections";
    case d::kFormulaFields: return "FormulaFields";
    case d::kGroupLabel: return "GroupLabel";
    case d::kGroupNameFields: return "GroupNameFields";
    case d::kOpenReport: return "OpenReport";
    case d::kCanClose: return "CanClose";
    case d::kRecordSelectionFormula: return "RecordSelectionFormula";
    case d::kGroupSelectionFormula: return "GroupSelectionFormula";
    case d::kRunningTotalFields: return "RunningTotalFields";
    case d::kTableName: return "TableName";
    case d::kTotalName: return "TotalName";
    case d::kLinks: return "Links";
    case d::kMainReportField: return "MainReportField";
    case d::kFirstTotalFormula: return "FirstTotalFormula";
    case d::kSecondTotalFormula: return "SecondTotalFormula";
    case d::kSectionConditionFormula: return "ConditionFormula";
    // This id goes by two names, picked by the type of the object it is called on.
    case 760: return type == "GroupNameField" ? "GroupFormula" : "ConditionFormula";
    case d::kName: return "Name";
  }
  // An id without a name appears as its number, in call texts and in paths.
  return std::to_string(id);
}

// Writes the arguments of a call as they appear in Calls and Violations, for example "B.rpt",i2:0
// for a text and a 16-bit zero.
std::string Describe(std::span<const Arg> args) {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ",";
    switch (a.type) {
      case Arg::Type::I2: out += "i2:" + std::to_string(a.number); break;
      case Arg::Type::I4: out += "i4:" + std::to_string(a.number); break;
      case Arg::Type::Text: out.append("\"").append(a.text).append("\""); break;
    }
  }
  return out;
}

// The form each operation must come in; empty when it does.
std::string FormProblem(const std::string& type, DispId id, CallKind kind, std::span<const Arg> args) {
  // These three must come as methods and no other operation may, Item included.
  const bool method = id == d::kOpenReport || id == d::kCanClose || id == d::kOpenSubreport;
  if ((kind == CallKind::Method) != method) return "called as the wrong kind of member";
  auto oneArg = [&](Arg::Type t) { return args.size() == 1 && args[0].type == t; };
  if (id == d::kOpenReport) {
    if (args.size() != 2 || args[0].type != Arg::Type::Text || args[1].type != Arg::Type::I2 || args[1].number != 0)
      return "OpenReport needs a text and the I2 open method 0";
    return {};
  }
  if (id == d::kItem) {
    if (IsI2Collection(type) && !oneArg(Arg::Type::I2)) return "Item needs an I2 variant index";
    if (IsI4Collection(type) && !oneArg(Arg::Type::I4)) return "Item needs a 32-bit index";
    return {};
  }
  const bool condition = (id == d::kSectionConditionFormula && (type == "Area" || type == "Section")) ||
                         (id == d::kObjectConditionFormula && type == "ReportObject");
  if (condition) return oneArg(Arg::Type::I2) ? std::string() : "ConditionFormula needs an I2 type code";
  // Id 760 on a GroupNameField gets past this test and falls under the rule below, that it takes
  // no argument.
  if (id == d::kSectionConditionFormula || (id == 760 && type != "GroupNameField"))
    return "ConditionFormula on the wrong kind of object";
  if (!args.empty()) return "takes no argument";
  return {};
}

// Where an object handed out by an operation is, and what it is.
std::pair<std::string, std::string> ChildOf(const TestEngine::Node& node, DispId id, std::span<const Arg> args) {
  if (node.type == "Application") {
    // The directory is dropped, so reports/B.rpt gives the path B.rpt. For a bare name
    // find_last_of gives npos, and npos + 1 is 0, which keeps the whole name.
    const std::string path(args[0].text);
    return {path.substr(path.find_last_of("/\\") + 1), "Report"};
  }
  if (id == d::kItem) return {node.path + "/" + std::to_string(args[0].number), ElementOf(node.type)};
  if (id == d::kOpenSubreport) return {node.path + "/Sub", "Report"};
  if (id == d::kField || id == d::kMainReportField) return {node.path + "/" + OperationName(node.type, id), "FieldDefinition"};
  // The operation's name serves both as path step and as type: Sections read on B.rpt gives
  // B.rpt/Sections of type Sections, by which Item later knows its index width and element type.
  const std::string name = OperationName(node.type, id);
  return {node.path + "/" + name, name};
}

}  // namespace

TestEngine::TestEngine() = default;

TestEngine::~TestEngine() = default;

// A second call for the same file name puts a new, empty model in place of the first; the
// reference from the earlier call must then no longer be used.
model::Report& TestEngine::AddReport(const std::string& fileName) {
  auto& report = reports_[fileName];
  report = std::make_shared<model::Report>();
  return *report;
}

bool TestEngine::StartOnThread() {
  if (refuseThreadStart_) return false;
  ++threadStarts_;
  return true;
}

void TestEngine::StopOnThread() {
  if (threadStarts_ > 0) --threadStarts_;
}

platform::HResult TestEngine::CreateDispatch(const char* progId, Handle& out) {
  // Emptied first, so that both failure returns leave no object in out.
  out.Reset();
  if (!progId || std::string_view(progId) != engine::kRuntimeProgId) return engine::kREGDB_E_CLASSSTRING;
  if (failCreation_) return engine::kE_FAIL;
  out = CreateApplication();
  return platform::kS_OK;
}

Handle TestEngine::CreateApplication() {
  // Reports are looked up when the model engine asks for one, so they may be added after the
  // application is created. The lambda holds this, which ties the application to the engine's
  // lifetime.
  Handle inner = model::CreateApplication([this](const std::string& path) -> std::shared_ptr<const model::Report> {
    auto it = reports_.find(path.substr(path.find_last_of("/\\") + 1));
    if (it == reports_.end()) throw engine::Error(engine::ErrorKind::kIo, "no report at " + path);
    return it->second;
  });
  return Handle::Adopt(new Node(this, std::move(inner), "app", "Application"));
}

void TestEngine::FailOn(const std::string& path, DispId id, std::optional<std::int32_t> argument) {
  // Without an argument the entry matches the operation whatever it is called with; with one, it
  // matches calls whose first argument has that number. Entries stay in force after they match.
  failures_.insert({path, id, argument});
}

void TestEngine::EmptyItem(const std::string& collectionPath, std::int32_t index) {
  emptyItems_.insert({collectionPath, index});
}

// Counted from the construction of the engine, since operations_ is not reset between runs.
void TestEngine::FailOperationNumber(long n) { failAt_ = n; }

// Logging and the form check come before the planned failures, so a call made to fail still shows
// in Calls and Violations. A wrong form is noted but does not stop the call.
Value TestEngine::Serve(Node& node, DispId id, CallKind kind, std::span<const Arg> args) {
  ++operations_;
  const std::string call = node.path + "." + OperationName(node.type, id) + "(" + Describe(args) + ")";
  if (recordCalls_) calls_.push_back(call);
  if (std::string problem = FormProblem(node.type, id, kind, args); !problem.empty())
    violations_.push_back(call + ": " + problem);

  if (failAt_ && *failAt_ == operations_)
    throw engine::Error(engine::ErrorKind::kOperationFailed, "operation " + std::to_string(operations_) + " fails");
  if (failures_.count({node.path, id, std::nullopt}) ||
      (!args.empty() && failures_.count({node.path, id, args[0].number})))
    throw engine::Error(engine::ErrorKind::kOperationFailed, call + " fails");
  // The default Value stands for an item without an object; the inner collection is not asked.
  if (id == d::kItem && !args.empty() && emptyItems_.count({node.path, args[0].number})) return Value{};
  if (node.type == "Application" && id == d::kCanClose) {
    // Calls that a planned failure stopped above are not counted. After CanCloseFalseTimes(2), the
    // first two calls counted here answer false and the third goes to the model.
    ++canCloseCalls_;
    if (canCloseFalse_ > 0) {
      --canCloseFalse_;
      return Value::OfBoolean(false);
    }
  }

  Value result = node.inner.Invoke(id, kind, args);
  // Plain values go back unchanged; an object is handed on only inside a node, so that later calls
  // on it come through Serve.
  if (result.type != Value::Type::Object) return result;
  auto [path, type] = ChildOf(node, id, args);
  return Value::OfObject(Handle::Adopt(new Node(this, result.TakeObject(), std::move(path), std::move(type))));
}

model::ReportObject DatabaseFieldObject(const std::string& name, const std::string& table, const std::string& field,
                                        engine::ObjectKind kind) {
  model::ReportObject object;
  object.kind = kind;
  object.name = name;
  // Orders and Id give the name {Orders.Id}, with the table and field also kept apart.
  object.field = {engine::FieldKind::kDatabase, "{" + table + "." + field + "}", table, field};
  return object;
}

model::ReportObject FormulaFieldObject(const std::string& name, const std::string& formulaName) {
  model::ReportObject object;
  object.kind = engine::ObjectKind::kField;
  object.name = name;
  // A formula Total is named {@Total}; it has no table or field.
  object.field = {engine::FieldKind::kFormula, "{@" + formulaName + "}", "", ""};
  return object;
}

model::ReportObject SubreportObject(const std::string& name, const std::string& subreportName) {
  model::ReportObject object;
  object.kind = engine::ObjectKind::kSubreport;
  object.name = name;
  object.subreportName = subreportName;
  return object;
}

model::ReportObject TextObject(const std::string& name) {
  model::ReportObject object;
  object.kind = engine::ObjectKind::kText;
  object.name = name;
  return object;
}

model::SubreportLink Link(const std::string& mainReportField) {
  model::SubreportLink link;
  // The name is stored as given, whereas DatabaseFieldObject adds the braces itself.
  link.mainReportField.name = mainReportField;
  link.mainReportField.kind = engine::FieldKind::kDatabase;
  return link;
}

model::Area AreaWith(std::vector<model::ReportObject> objects, const std::string& name) {
  model::Area area;
  area.name = name;
  area.sections.push_back({name + "Section", {}, std::move(objects)});
  return area;
}

void AddReportWithOneUnplacedField(TestEngine& engine, const std::string& fileName) {
  model::Report& report = engine.AddReport(fileName);
  report.recordSelectionFormula = "{table.field} = 1 and {Orders.Id} > 0";
  report.areas.push_back(
      AreaWith({DatabaseFieldObject("Field1", "Orders", "Id"), SubreportObject("Subreport1", "Sub1")}));
  model::Report sub;
  sub.name = "Sub1";
  sub.areas.push_back(AreaWith({DatabaseFieldObject("Field1", "Orders", "Id")}));
  // push_back copies sub, so it has to be complete by now.
  report.subreports.push_back(sub);
}

}  // namespace oskaran::testing
