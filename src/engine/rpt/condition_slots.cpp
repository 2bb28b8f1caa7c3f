/*
 * Maps a wrapper record type to a constant table of condition formula codes, indexed by slot, and
 * for format versions 7 and 8 to the number of leading slots stored. ConditionSlots picks the
 * table and StoredSlots the count, so a change to a table's length or order has to be checked
 * against its row in kStoredSlots. The tables live as long as the program, so a returned span
 * stays valid.
 */
#include "engine/rpt/condition_slots.h"

namespace oskaran::rpt {

namespace {

constexpr std::int16_t N = kNoCode;

// Slot 10 of an object's format is the display string, which has no code.
constexpr std::int16_t kAreaOrSectionSlots[] = {0, 10, 3, 2, 4, 5, 6, 1, 7, 9, N, 8, N, N};
// The position is the slot, so a slot without a code keeps its place as N: slot 3 gives 61 only
// because slot 2 holds N. Dropping an N would shift the codes after it.
constexpr std::int16_t kObjectFormatSlots[] = {60, 63, N, 61, 62, 64, 65, 68, 67, 66, N, N, N, N};
constexpr std::int16_t kBorderSlots[] = {40, 41, 42, 43, 47, 48, 44, 46, 45, N, N};
constexpr std::int16_t kFontColorSlots[] = {180, 183, 184, 185, 182, 181};
constexpr std::int16_t kCommonFormatSlots[] = {80};
constexpr std::int16_t kNumberFormatSlots[] = {105, 103, 106, 102, 100, 101, 104, 110, 111, 107, 108, 109, 114, 112};
constexpr std::int16_t kBooleanFormatSlots[] = {N};
constexpr std::int16_t kDateFormatSlots[] = {124, 120, 121, 122, 125, 123, 130, 131, 132, 128, 129, 133, 126, 127, 134};
// Slots 5 to 8 (separators and the AM/PM texts) are in the order the type
// names suggest; no sample has filled them.
constexpr std::int16_t kTimeFormatSlots[] = {160, 161, 162, 163, 164, 167, 168, 166, 165};
constexpr std::int16_t kDateTimeFormatSlots[] = {140, 141};
constexpr std::int16_t kStringFormatSlots[] = {N, N, N, N, N, 200, N};

// Slots stored by versions 8 and 7, wrapper by wrapper.
struct Stored {
  std::uint16_t wrapper;
  std::uint8_t version8, version7;
};
// Each count stays within its table's length. For kStringFormat, version 8 stores 6 slots, which
// takes in slot 5 with code 200; version 7 stores 5, none of which has a code.
constexpr Stored kStoredSlots[] = {
    {wrapper::kAreaOrSection, 11, 10}, {wrapper::kObjectFormat, 9, 8},   {wrapper::kBorder, 11, 11},
    {wrapper::kFontColor, 6, 1},       {wrapper::kCommonFormat, 1, 1},   {wrapper::kNumberFormat, 14, 13},
    {wrapper::kBooleanFormat, 1, 1},   {wrapper::kDateFormat, 15, 14},   {wrapper::kDateTimeFormat, 2, 2},
    {wrapper::kTimeFormat, 9, 9},      {wrapper::kStringFormat, 6, 5},
};

}  // namespace

std::optional<std::size_t> StoredSlots(std::uint16_t wrapperType, std::uint16_t formatVersion) {
  if (formatVersion != plain_contents::kVersion7 && formatVersion != plain_contents::kVersion8) return std::nullopt;
  for (const Stored& s : kStoredSlots)
    if (s.wrapper == wrapperType) return formatVersion == plain_contents::kVersion8 ? s.version8 : s.version7;
  return std::nullopt;
}

std::span<const std::int16_t> ConditionSlots(std::uint16_t wrapperType) {
  switch (wrapperType) {
    case wrapper::kAreaOrSection: return kAreaOrSectionSlots;
    case wrapper::kObjectFormat: return kObjectFormatSlots;
    case wrapper::kBorder: return kBorderSlots;
    case wrapper::kFontColor: return kFontColorSlots;
    case wrapper::kCommonFormat: return kCommonFormatSlots;
    case wrapper::kNumberFormat: return kNumberFormatSlots;
    case wrapper::kBooleanFormat: return kBooleanFormatSlots;
    case wrapper::kDateFormat: return kDateFormatSlots;
    case wrapper::kTimeFormat: return kTimeFormatSlots;
    case wrapper::kDateTimeFormat: return kDateTimeFormatSlots;
    case wrapper::kStringFormat: return kStringFormatSlots;
    // An empty span means the type is no wrapper; a wrapper without codes, such as kBooleanFormat,
    // still gives its slots, all N.
    default: return {};
  }
}

}  // namespace oskaran::rpt
