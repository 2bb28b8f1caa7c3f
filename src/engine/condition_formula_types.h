// The engine's condition formula types: each type's code (handed over as a
// 16-bit integer) and its name. Areas and sections have the codes of
// kSectionConditionCodes, report objects those of kObjectConditionCodes.
// The formula sweep tries every row on every area, section and report
// object, in this order, and its labels show the names; providers that read
// report files map the names they find to these codes.
#pragma once

#include <cstdint>
#include <string_view>

namespace oskaran::engine {

struct ConditionCodeRange {
  std::int16_t first;
  std::int16_t last;
  constexpr bool Holds(std::int16_t code) const { return code >= first && code <= last; }
};
inline constexpr ConditionCodeRange kSectionConditionCodes{0, 20};
inline constexpr ConditionCodeRange kObjectConditionCodes{40, 221};

// Some names stand twice with different codes (EnableSuppress 0 and 60,
// EnableKeepTogether 4 and 61, CssClass 8 and 66, BackgroundColor 9 and 45,
// CurrencySymbol 104 and 109).
struct ConditionFormulaType {
  std::int16_t code;
  std::string_view name;
};

inline constexpr ConditionFormulaType ConditionFormulaTypes[] = {
    {0, "EnableSuppress"},
    {1, "EnablePrintAtBottomOfPage"},
    {2, "NewPageAfter"},
    {3, "EnableNewPageBefore"},
    {4, "EnableKeepTogether"},
    {5, "EnableSuppressIfBlank"},
    {6, "EnableResetPageNumberAfter"},
    {7, "EnableUnderlaySection"},
    {8, "CssClass"},
    {9, "BackgroundColor"},
    {10, "ShowArea"},
    {11, "EnableHideForDrillDown"},
    {20, "OutputFormat"},
    {40, "LeftLineStyle"},
    {41, "RightLineStyle"},
    {42, "TopLineStyle"},
    {43, "BottomLineStyle"},
    {44, "HasDropShadow"},
    {45, "BackgroundColor"},
    {46, "BorderColor"},
    {47, "TightHorizontal"},
    {48, "TightVertical"},
    {60, "EnableSuppress"},
    {61, "EnableKeepTogether"},
    {62, "EnableCloseAtPageBreak"},
    {63, "HorizontalAlignment"},
    {64, "EnableCanGrow"},
    {65, "ToolTipText"},
    {66, "CssClass"},
    {67, "Rotation"},
    {68, "HyperLink"},
    {80, "SuppressIfDuplicated"},
    {81, "UseSystemDefault"},
    {100, "NDecimalPlaces"},
    {101, "RoundingFormat"},
    {102, "EnableUseLeadZero"},
    {103, "NegativeFormat"},
    {104, "CurrencySymbol"},
    {105, "EnableSuppressIfZero"},
    {106, "ThousandsSeparator"},
    {107, "ThousandSymbol"},
    {108, "DecimalSymbol"},
    {109, "CurrencySymbol"},
    {110, "HasOneSymbolPerPage"},
    {111, "CurrencyPosition"},
    {112, "DisplayReverseSign"},
    {113, "ZeroValueString"},
    {114, "AllowFieldClipping"},
    {120, "YearFormat"},
    {121, "MonthFormat"},
    {122, "DayFormat"},
    {123, "WindowsDefaultType"},
    {124, "DateOrder"},
    {125, "DayOfWeekType"},
    {126, "DayOfWeekSeparator"},
    {127, "DayOfWeekPosition"},
    {128, "DateFirstSeparator"},
    {129, "DateSecondSeparator"},
    {130, "EraType"},
    {131, "CalendarType"},
    {132, "DatePrefixSeparator"},
    {133, "DateSuffixSeparator"},
    {134, "DayOfWeekEnclosure"},
    {140, "DateTimeOrder"},
    {141, "DateTimeSeparator"},
    {160, "TimeBase"},
    {161, "AMPMFormat"},
    {162, "HourFormat"},
    {163, "MinuteFormat"},
    {164, "SecondFormat"},
    {165, "PMString"},
    {166, "AMString"},
    {167, "MinuteSecondSeparator"},
    {168, "HourMinuteSeparator"},
    {180, "Color"},
    {181, "Font"},
    {182, "FontStyle"},
    {183, "FontSize"},
    {184, "FontStrikeOut"},
    {185, "FontUnderLine"},
    {200, "TextInterpretation"},
    {220, "Caption"},
    {221, "DrillDownTabText"},
};

static_assert(sizeof(ConditionFormulaTypes) / sizeof(ConditionFormulaTypes[0]) == 83);
static_assert([] {
  for (const ConditionFormulaType& type : ConditionFormulaTypes)
    if (!kSectionConditionCodes.Holds(type.code) && !kObjectConditionCodes.Holds(type.code)) return false;
  return true;
}());

}  // namespace oskaran::engine
