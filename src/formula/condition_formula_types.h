// The condition formula types tried on every area, section and report
// object, in this order. Some names stand for two codes.
#pragma once

#include <array>
#include <cstdint>

namespace oskaran::formula {

struct ConditionFormulaType {
  std::int16_t code;  // the runtime's number for the type
  const char* name;   // shown in labels
};

extern const std::array<ConditionFormulaType, 83> ConditionFormulaTypes;

}  // namespace oskaran::formula
