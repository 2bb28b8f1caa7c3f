// Dispatch identifiers of the runtime's automation objects. Several objects
// share an identifier (every Item is 0, every Name is -800, and 760 is both
// an object's ConditionFormula and a group name's GroupFormula): an object
// interprets the identifier by its own type.
#pragma once

#include "engine/object.h"

namespace oskaran::engine::dispid {

inline constexpr DispId kItem = 0;
inline constexpr DispId kKind = 101;
inline constexpr DispId kField = 119;
inline constexpr DispId kText = 157;
inline constexpr DispId kSubreportName = 158;
inline constexpr DispId kOpenSubreport = 159;
inline constexpr DispId kReportObjects = 160;
inline constexpr DispId kCount = 161;
inline constexpr DispId kFormulaName = 164;
inline constexpr DispId kFieldName = 165;
inline constexpr DispId kAreas = 166;
inline constexpr DispId kSections = 167;
inline constexpr DispId kFormulaFields = 187;
inline constexpr DispId kGroupLabel = 190;
inline constexpr DispId kGroupNameFields = 191;
inline constexpr DispId kOpenReport = 288;
inline constexpr DispId kCanClose = 305;
inline constexpr DispId kRecordSelectionFormula = 308;
inline constexpr DispId kGroupSelectionFormula = 309;
inline constexpr DispId kRunningTotalFields = 343;
inline constexpr DispId kTableName = 351;
inline constexpr DispId kTotalName = 386;
inline constexpr DispId kLinks = 563;
inline constexpr DispId kMainReportField = 564;
inline constexpr DispId kFirstTotalFormula = 672;
inline constexpr DispId kSecondTotalFormula = 673;
inline constexpr DispId kSectionConditionFormula = 759;  // Area and Section
inline constexpr DispId kObjectConditionFormula = 760;   // ReportObject
inline constexpr DispId kGroupFormula = 760;             // GroupNameFieldDefinition
inline constexpr DispId kName = -800;
// The model engine's own, which the runtime does not answer: what the
// report was read from ("report file", "dump").
inline constexpr DispId kReadFrom = 0x4F534B01;

}  // namespace oskaran::engine::dispid

namespace oskaran::engine {

// What Kind answers on a report object. The logic tells field, blob field
// and subreport objects apart; the providers give every kind.
enum class ObjectKind : std::int32_t {
  kUnknown = 0,  // none the runtime answers
  kField = 1,
  kText = 2,
  kLine = 3,
  kBox = 4,
  kSubreport = 5,
  kPicture = 6,  // pictures and OLE objects
  kChart = 7,
  kCrossTab = 8,
  kBlobField = 9,
  kMap = 10,
  kOlapGrid = 11,
};

// What Kind answers on a field definition. The logic tells database fields
// and group name fields apart.
enum class FieldKind : std::int32_t {
  kUnknown = 0,  // none the runtime answers
  kDatabase = 1,
  kFormula = 2,
  kSummary = 3,
  kSpecialVar = 4,
  kGroupName = 5,
  kParameter = 6,
  kRunningTotal = 7,
  kSQLExpression = 8,
};

}  // namespace oskaran::engine
