// Which report files may be walked at once for the memory their walks are
// expected to hold. Walks begin in the files' order; the oldest file not
// done always goes. Until one walk has ended, the oldest goes alone. Once a
// walk has told what it held (audit::FileWalked::held), a file is expected
// to hold as much for each of its bytes as the most of any walk told, but
// no more than the most any walk held; until then, its bytes. The walks
// under way may hold the budget, or twice the most one walk held,
// whichever is more. So a folder of large reports holds about two of them
// at once, whatever the workers. Under a limit on the process's memory,
// they may hold no more than the ceiling (a share of what the limit
// leaves), so that more workers never do worse than one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace oskaran::run {

class MemoryAdmission {
 public:
  static constexpr std::uint64_t kDefaultBudget = std::uint64_t{16} << 20;

  explicit MemoryAdmission(std::uint64_t budget = kDefaultBudget, std::optional<std::uint64_t> ceiling = {})
      : budget_(budget), ceiling_(ceiling) {}

  // Whether a file of that many bytes may begin beside the walks under way
  // (their files' bytes); oldest: every file before it is done.
  bool Admits(std::span<const std::uint64_t> underWay, std::uint64_t bytes, bool oldest) const;
  // A walk of a file of that many bytes ended, having told what it held,
  // or not.
  void Ended(std::uint64_t bytes, std::optional<std::uint64_t> held);

  // What a walk of a file of that many bytes is expected to hold.
  std::uint64_t Expected(std::uint64_t bytes) const;
  // What the walks under way may hold at once.
  std::uint64_t Budget() const;

 private:
  std::uint64_t budget_;
  std::optional<std::uint64_t> ceiling_;
  bool ended_ = false;  // a walk ended
  bool told_ = false;   // a walk told what it held
  std::uint64_t mostHeld_ = 0;
  double heldPerByte_ = 0;
};

}  // namespace oskaran::run
