// The runtime operations the tool uses, each one call by dispatch identifier
// with its arguments in the exact form the runtime expects. Every function
// throws engine::Error when the operation fails; on the empty handle each
// answers the empty value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/object.h"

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
std::string RecordSelectionFormula(const Handle& report);
std::string GroupSelectionFormula(const Handle& report);

// Collections. Areas, Sections and ReportObjects take a 16-bit variant index;
// FormulaFields, GroupNameFields, RunningTotalFields and Links a 32-bit one.
// Past 32767 a 16-bit index cannot name the item: ItemI2 fails there rather
// than wrap around to another item.
inline constexpr std::int32_t kMaxI2Index = 32767;
std::int32_t Count(const Handle& collection);
// Thrown by CountI2. Guards that absorb engine failures let it through: a
// collection that cannot be walked whole fails its report.
struct TooManyItems : Error {
  TooManyItems() : Error("more items than a 16-bit index reaches") {}
};
// Count of a collection reached through ItemI2; throws TooManyItems past
// kMaxI2Index.
std::int32_t CountI2(const Handle& collection);
Handle ItemI2(const Handle& collection, std::int32_t index);
Handle ItemI4(const Handle& collection, std::int32_t index);

// Area, Section, ReportObject, FieldDefinition, GroupNameFieldDefinition
std::string Name(const Handle& item);
// Name appended to out, without a copy of its own where the provider allows.
void AppendName(const Handle& item, std::string& out);
std::int32_t Kind(const Handle& item);  // not on Area and Section
std::string SectionConditionFormula(const Handle& areaOrSection, std::int16_t type);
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
std::string FormulaName(const Handle& formulaField);
std::string Text(const Handle& formulaField);
std::string GroupLabel(const Handle& groupNameField);
std::string GroupFormula(const Handle& groupNameField);
std::string TotalName(const Handle& runningTotal);
std::string FirstTotalFormula(const Handle& runningTotal);
std::string SecondTotalFormula(const Handle& runningTotal);

}  // namespace oskaran::engine
