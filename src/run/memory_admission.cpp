#include "run/memory_admission.h"

#include <algorithm>

namespace oskaran::run {

bool MemoryAdmission::Admits(std::span<const std::uint64_t> underWay, std::uint64_t bytes, bool oldest) const {
  if (oldest) return true;
  if (!ended_) return false;
  std::uint64_t expected = Expected(bytes);
  for (const std::uint64_t other : underWay) expected += Expected(other);
  return expected <= Budget();
}

void MemoryAdmission::Ended(std::uint64_t bytes, std::optional<std::uint64_t> held) {
  ended_ = true;
  if (!held) return;
  told_ = true;
  mostHeld_ = std::max(mostHeld_, *held);
  if (bytes != 0) heldPerByte_ = std::max(heldPerByte_, static_cast<double>(*held) / static_cast<double>(bytes));
}

// Small files may decode to much more than their bytes, a large one need
// not: as much for each byte as the most seen, never more than the most
// any walk held.
std::uint64_t MemoryAdmission::Expected(std::uint64_t bytes) const {
  if (!told_) return bytes;
  const double scaled = heldPerByte_ * static_cast<double>(bytes);
  return scaled >= static_cast<double>(mostHeld_) ? mostHeld_ : static_cast<std::uint64_t>(scaled);
}

// Room for two walks that hold the most any walk held, within the ceiling.
std::uint64_t MemoryAdmission::Budget() const {
  const std::uint64_t budget = std::max(budget_, 2 * mostHeld_);
  return ceiling_ ? std::min(budget, *ceiling_) : budget;
}

}  // namespace oskaran::run
