// The runtime operations the tool uses, each one call by dispatch identifier
// with its arguments in the exact form the runtime expects. Every function
// throws engine::Error when the operation fails; on the empty handle each
// answers the empty value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dispids.h"
#include "engine/object.h"
#include "engine/where_used.h"

namespace oskaran::engine {

// ReportEngine
Handle OpenReport(const Handle& application, std::string_view path);  // open method 0
bool CanClose(const Handle& application);

// Report
Handle Areas(const Handle& report);
Handle Sections(const Handle& report);
Handle FormulaFields(const Handle& report);
Handle GroupNameFields(const Handle& report);
Handle RunningTotalFields(const Handle& report);
// What the report was read from, where the engine tells ("report file",
// "dump"); empty where it does not.
std::string ReadFrom(const Handle& report);
std::string RecordSelectionFormula(const Handle& report);
// What reading the report held in memory at its peak, in bytes, where the
// engine holds it ready; none where it does not tell. Costs no call.
inline std::optional<std::uint64_t> HeldBytes(const Handle& report) {
  if (!report || !report.get()->Ready().hasHeldBytes) return std::nullopt;
  return report.get()->Ready().heldBytes;
}

// Where the report uses its database, where the engine read it (the
// run asked for it): held by the engine, costs no call; null otherwise.
inline std::shared_ptr<const WhereUsed> WhereUsedOf(const Handle& report) {
  if (!report || !report.get()->Ready().whereUsed) return nullptr;
  return *report.get()->Ready().whereUsed;
}

// Collections. Areas, Sections and ReportObjects take a 16-bit variant index;
// FormulaFields, GroupNameFields, RunningTotalFields and Links a 32-bit one.
// Past 32767 a 16-bit index cannot name the item: ItemI2 fails there rather
// than wrap around to another item.
inline constexpr std::int32_t kMaxI2Index = 32767;
inline std::int32_t Count(const Handle& collection) {
  return collection.Invoke(dispid::kCount, CallKind::PropertyGet).ToInteger();
}
// Thrown by CountI2. Guards that absorb engine failures let it through: a
// collection that cannot be walked whole fails its report.
struct TooManyItems : Error {
  TooManyItems() : Error(ErrorKind::kBoundExceeded, "more items than a 16-bit index reaches") {}
};
// Count of a collection reached through ItemI2; throws TooManyItems past
// kMaxI2Index.
inline std::int32_t CountI2(const Handle& collection) {
  const std::int32_t count = Count(collection);
  if (count > kMaxI2Index) throw TooManyItems();
  return count;
}
[[noreturn]] void NotAnI2Index(std::int32_t index);
// Item(index) of a collection that holds that item ready, without a call;
// null otherwise.
inline Object* ReadyItemObject(const Handle& collection, std::int32_t index) {
  if (!collection) return nullptr;
  const ReadyAnswers& ready = collection.get()->Ready();
  if (!ready.isCollection || index < 1 || static_cast<std::size_t>(index) > ready.items.size()) return nullptr;
  return ready.items[static_cast<std::size_t>(index - 1)];
}
// The ready answers of such an item; null when the item is not ready.
inline const ReadyAnswers* ReadyItem(const Handle& collection, std::int32_t index) {
  const Object* item = ReadyItemObject(collection, index);
  return item ? &item->Ready() : nullptr;
}
// Item(index): the ready item without a call, or asked with arg, the index
// in the variant form the collection takes.
inline Handle ItemWith(const Handle& collection, std::int32_t index, const Arg& arg) {
  if (Object* item = ReadyItemObject(collection, index)) {
    item->AddRef();
    return Handle::Adopt(item);
  }
  return collection.Invoke(dispid::kItem, CallKind::PropertyGet, std::span<const Arg>(&arg, 1)).TakeObject();
}
// Inline, as the item and condition operations below: the sweep makes four
// of them for every condition type of every item.
inline Handle ItemI2(const Handle& collection, std::int32_t index) {
  if (index < -32768 || index > kMaxI2Index) NotAnI2Index(index);
  return ItemWith(collection, index, Arg::I2(static_cast<std::int16_t>(index)));
}
inline Handle ItemI4(const Handle& collection, std::int32_t index) {
  return ItemWith(collection, index, Arg::I4(index));
}

// Area, Section, ReportObject, FieldDefinition, GroupNameFieldDefinition
std::string Name(const Handle& item);
// Name without a copy where the engine holds it ready: such a text stays
// valid while the report that holds the item is open. Any other answer is
// kept in answer, as a text of its own, until answer is next written; one
// value kept by the caller serves every call.
inline std::string_view NameView(const Handle& item, Value& answer) {
  if (item && item.get()->Ready().hasName) return item.get()->Ready().name;
  answer = item.Invoke(dispid::kName, CallKind::PropertyGet);
  if (answer.type == Value::Type::TextView) answer = Value::OfText(std::string(answer.view));
  return answer.TextView();
}
std::int32_t Kind(const Handle& item);  // not on Area and Section
// Kind, as the kind of a report object or of a field definition.
inline ObjectKind ObjectKindOf(const Handle& reportObject) { return static_cast<ObjectKind>(Kind(reportObject)); }
inline FieldKind FieldKindOf(const Handle& field) { return static_cast<FieldKind>(Kind(field)); }
// A condition formula without a copy of its own: valid while answer holds
// it and the item lives. The usual answer, no formula of the type, costs
// no call and no value. operation: dispid::kSectionConditionFormula on an area or a
// section, dispid::kObjectConditionFormula on a report object.
inline std::string_view ConditionFormulaView(const Handle& item, DispId operation, std::int16_t type,
                                             Value& answer) {
  if (item) {
    const ReadyAnswers& ready = item.get()->Ready();
    if (ready.hasConditionCodes && ready.conditionOperation == operation && type >= 0 && type < 256 &&
        !((ready.conditionCodes[type / 64] >> (type % 64)) & 1))
      return {};
  }
  const Arg arg = Arg::I2(type);
  answer = item.Invoke(operation, CallKind::PropertyGet, std::span<const Arg>(&arg, 1));
  return answer.TextView();
}
std::string ObjectConditionFormula(const Handle& reportObject, std::int16_t type);
Handle ReportObjects(const Handle& section);

// FieldObject, SubreportObject, SubreportLink
Handle Field(const Handle& fieldObject);
std::string SubreportName(const Handle& subreportObject);
Handle OpenSubreport(const Handle& subreportObject);
Handle Links(const Handle& subreportObject);
Handle MainReportField(const Handle& link);

// Field definitions
std::string TableName(const Handle& databaseField);
std::string FieldName(const Handle& databaseField);
std::string GroupLabel(const Handle& groupNameField);
std::string TotalName(const Handle& runningTotal);

// The formula texts above, and a formula's name, without a copy of their
// own, for the sweep: a formula may be megabytes long. The text is valid
// while answer holds it and the object that answered lives.
std::string_view FormulaName(const Handle& formulaField, Value& answer);
std::string_view RecordSelectionFormula(const Handle& report, Value& answer);
std::string_view GroupSelectionFormula(const Handle& report, Value& answer);
std::string_view Text(const Handle& formulaField, Value& answer);
std::string_view GroupFormula(const Handle& groupNameField, Value& answer);
std::string_view FirstTotalFormula(const Handle& runningTotal, Value& answer);
std::string_view SecondTotalFormula(const Handle& runningTotal, Value& answer);

}  // namespace oskaran::engine
