// Which condition formula type each slot of a condition wrapper record
// stands for. A wrapper (an area's or section's format, an object's format,
// border, font colour, or one of a field's sub-formats) holds one field
// reference per slot; a filled slot names the formula that holds the
// condition. The file stores no type codes, so these tables are the only
// link between a slot and the code the tool asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/rpt/rpt_format.h"

namespace oskaran::rpt {

// Slot tables, indexed by slot; kNoCode marks a slot that has no type code.
inline constexpr std::int16_t kNoCode = -1;

// The table of the wrapper record type (rpt_format.h, wrapper), or an empty
// span when the type is not a condition wrapper.
std::span<const std::int16_t> ConditionSlots(std::uint16_t wrapperType);

// How many slots a wrapper of versions 7 and 8 stores, fewer than later
// versions: the leading slots of the same table, a missing one no
// condition. Nothing for later versions, or a type that is no wrapper.
std::optional<std::size_t> StoredSlots(std::uint16_t wrapperType, std::uint16_t formatVersion);

// The codes of a subreport object's own two formulas (not in a wrapper).
inline constexpr std::int16_t kSubreportCaptionCode = 220;
inline constexpr std::int16_t kSubreportTabTextCode = 221;

}  // namespace oskaran::rpt
