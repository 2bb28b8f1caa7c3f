// Which condition formula type each slot of a condition wrapper record
// stands for. A wrapper (an area's or section's format, an object's format,
// border, font colour, or one of a field's sub-formats) holds one field
// reference per slot; a filled slot names the formula that holds the
// condition. The file stores no type codes, so these tables are the only
// link between a slot and the code the tool asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace oskaran::rpt {

// Slot tables, indexed by slot; kNoCode marks a slot that has no type code.
inline constexpr std::int16_t kNoCode = -1;

// The table of the wrapper record type, or an empty span when the type is
// not a condition wrapper.
std::span<const std::int16_t> ConditionSlots(std::uint16_t wrapperType);

// Wrapper record types.
namespace wrapper {
inline constexpr std::uint16_t kAreaOrSection = 0x00FF;
inline constexpr std::uint16_t kObjectFormat = 0x00FD;
inline constexpr std::uint16_t kBorder = 0x00ED;
inline constexpr std::uint16_t kFontColor = 0x0101;
inline constexpr std::uint16_t kCommonFormat = 0x00F1;
inline constexpr std::uint16_t kNumberFormat = 0x00F9;  // currency, then number
inline constexpr std::uint16_t kBooleanFormat = 0x00EF;
inline constexpr std::uint16_t kDateFormat = 0x00F3;
inline constexpr std::uint16_t kTimeFormat = 0x00F7;
inline constexpr std::uint16_t kDateTimeFormat = 0x00F5;
inline constexpr std::uint16_t kStringFormat = 0x00FB;
}  // namespace wrapper

// The codes of a subreport object's own two formulas (not in a wrapper).
inline constexpr std::int16_t kSubreportCaptionCode = 220;
inline constexpr std::int16_t kSubreportTabTextCode = 221;

}  // namespace oskaran::rpt
