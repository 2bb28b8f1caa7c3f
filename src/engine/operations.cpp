/*
 * Carries out each named operation as one dispatch call, with Get, GetObject and GetText pairing
 * an identifier with the conversion its answer needs. An empty handle answers Empty, which the
 * conversions accept, so the result of one operation can be passed to the next without a check
 * between them. Nothing is caught here: a throw from the object or from a conversion reaches the
 * caller. Text comes back either as a string of its own or as a view backed by a Value that the
 * caller supplies.
 */
#include "engine/operations.h"

#include "engine/dispids.h"

namespace oskaran::engine {

namespace {

Value Get(const Handle& h, DispId id) { return h.Invoke(id, CallKind::PropertyGet); }
Handle GetObject(const Handle& h, DispId id) { return Get(h, id).TakeObject(); }
std::string GetText(const Handle& h, DispId id) { return Get(h, id).TakeText(); }
// The caller supplies answer because the view may point into its text; with a local Value, a Text
// answer would be gone on return. Writing answer again ends such a view.
std::string_view GetTextView(const Handle& h, DispId id, Value& answer) {
  answer = Get(h, id);
  return answer.TextView();
}

}  // namespace

Handle OpenReport(const Handle& application, std::string_view path) {
  // The path and this array are passed as views, so both must live until Invoke returns. The path
  // comes first, then the open method as a 16-bit variant.
  const Arg args[] = {Arg::Text(path), Arg::I2(0)};
  return application.Invoke(dispid::kOpenReport, CallKind::Method, args).TakeObject();
}

bool CanClose(const Handle& application) {
  return application.Invoke(dispid::kCanClose, CallKind::Method).ToBoolean();
}

Handle Areas(const Handle& report) { return GetObject(report, dispid::kAreas); }
Handle Sections(const Handle& report) { return GetObject(report, dispid::kSections); }
Handle FormulaFields(const Handle& report) { return GetObject(report, dispid::kFormulaFields); }
Handle GroupNameFields(const Handle& report) { return GetObject(report, dispid::kGroupNameFields); }
Handle RunningTotalFields(const Handle& report) { return GetObject(report, dispid::kRunningTotalFields); }
std::string ReadFrom(const Handle& report) { return GetText(report, dispid::kReadFrom); }
std::string RecordSelectionFormula(const Handle& report) {
  return GetText(report, dispid::kRecordSelectionFormula);
}

// ItemI2 calls this before it narrows the index: 32768 cast to 16 bits would become -32768 and ask
// for another item.
void NotAnI2Index(std::int32_t index) {
  throw Error(ErrorKind::kBoundExceeded, "index " + std::to_string(index) + " does not fit a 16-bit index");
}
std::string Name(const Handle& item) { return GetText(item, dispid::kName); }
std::int32_t Kind(const Handle& item) { return Get(item, dispid::kKind).ToInteger(); }
std::string ObjectConditionFormula(const Handle& reportObject, std::int16_t type) {
  Value answer;
  // The copy is made while answer still lives, since the view may point into it. A clear ready bit
  // for the type gives an empty string without a call.
  return std::string(ConditionFormulaView(reportObject, dispid::kObjectConditionFormula, type, answer));
}
Handle ReportObjects(const Handle& section) { return GetObject(section, dispid::kReportObjects); }

Handle Field(const Handle& fieldObject) { return GetObject(fieldObject, dispid::kField); }
std::string SubreportName(const Handle& subreportObject) {
  return GetText(subreportObject, dispid::kSubreportName);
}
// Invoked as a method, not read as a property like its neighbours.
Handle OpenSubreport(const Handle& subreportObject) {
  return subreportObject.Invoke(dispid::kOpenSubreport, CallKind::Method).TakeObject();
}
Handle Links(const Handle& subreportObject) { return GetObject(subreportObject, dispid::kLinks); }
Handle MainReportField(const Handle& link) { return GetObject(link, dispid::kMainReportField); }

std::string TableName(const Handle& f) { return GetText(f, dispid::kTableName); }
std::string FieldName(const Handle& f) { return GetText(f, dispid::kFieldName); }
std::string GroupLabel(const Handle& f) { return GetText(f, dispid::kGroupLabel); }
std::string TotalName(const Handle& f) { return GetText(f, dispid::kTotalName); }

std::string_view RecordSelectionFormula(const Handle& report, Value& answer) {
  return GetTextView(report, dispid::kRecordSelectionFormula, answer);
}
std::string_view GroupSelectionFormula(const Handle& report, Value& answer) {
  return GetTextView(report, dispid::kGroupSelectionFormula, answer);
}
std::string_view FormulaName(const Handle& f, Value& answer) { return GetTextView(f, dispid::kFormulaName, answer); }
std::string_view Text(const Handle& f, Value& answer) { return GetTextView(f, dispid::kText, answer); }
std::string_view GroupFormula(const Handle& f, Value& answer) { return GetTextView(f, dispid::kGroupFormula, answer); }
// To hold this view and that of SecondTotalFormula together, pass a separate Value to each.
std::string_view FirstTotalFormula(const Handle& f, Value& answer) {
  return GetTextView(f, dispid::kFirstTotalFormula, answer);
}
std::string_view SecondTotalFormula(const Handle& f, Value& answer) {
  return GetTextView(f, dispid::kSecondTotalFormula, answer);
}

}  // namespace oskaran::engine
