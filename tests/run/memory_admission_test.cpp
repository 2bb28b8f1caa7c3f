// The memory admission's decisions, one case a row: the walks ended (their
// files' bytes and what each told it held), the walks under way and the
// next file; whether it may begin, and what it is expected to hold.
#include "run/memory_admission.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oskaran::run {
namespace {

constexpr std::uint64_t MiB(std::uint64_t n) { return n << 20; }

struct Ended {
  std::uint64_t bytes;
  // Empty when the walk did not tell, which is not the same as zero: such a walk still counts as
  // ended, so later files need not wait for the oldest.
  std::optional<std::uint64_t> held;
};

struct Case {
  const char* what;
  std::vector<Ended> ended;
  // File sizes, not memory held; the rows bear out that each is weighed by the same estimate as
  // the next file. After 1 MiB held 3, three such files count 9 MiB and a fourth makes 12, which
  // fits; five and one more make 18, which does not.
  std::vector<std::uint64_t> underWay;
  std::uint64_t bytes;
  bool oldest;
  bool admitted;
  // Bytes times the highest held-per-byte ratio told, capped at the most held: ratios 2, 2 and 4
  // with a peak of 8 MiB give 8 for a 2 MiB file. With nothing told it is the file's own size.
  std::uint64_t expected;  // what the next file is expected to hold
};

TEST(MemoryAdmission, DecidesFromWhatTheWalksToldTheyHeld) {
  // The untold rows pin the default budget from both sides: 5+5+5 MiB is admitted, 5+5+7 is
  // refused.
  const std::vector<Case> cases = {
      {"the oldest goes, before any walk ended", {}, {}, MiB(100), true, true, MiB(100)},
      {"the oldest goes past the budget", {{MiB(1), MiB(3)}}, {MiB(5), MiB(5)}, MiB(100), true, true, MiB(3)},
      {"until a walk ended, the oldest goes alone", {}, {}, 1, false, false, 1},
      {"untold, a file is expected to hold its bytes", {{1, std::nullopt}}, {MiB(5), MiB(5)}, MiB(5), false, true,
       MiB(5)},
      {"untold, past the budget", {{1, std::nullopt}}, {MiB(5), MiB(5)}, MiB(7), false, false, MiB(7)},
      {"as much per byte as told", {{MiB(1), MiB(3)}}, {MiB(1), MiB(1), MiB(1)}, MiB(1), false, true, MiB(3)},
      {"as much per byte, past the budget", {{MiB(1), MiB(3)}}, {MiB(1), MiB(1), MiB(1), MiB(1), MiB(1)}, MiB(1),
       false, false, MiB(3)},
      {"never more than the most held", {{MiB(1), MiB(3)}}, {}, MiB(100), false, true, MiB(3)},
      {"the most per byte and the most held of all walks", {{MiB(1), MiB(2)}, {MiB(4), MiB(8)}, {MiB(1), MiB(4)}},
       {MiB(2)}, MiB(2), false, true, MiB(8)},
      {"a walk that did not tell changes nothing", {{MiB(1), MiB(3)}, {MiB(50), std::nullopt}}, {}, MiB(2), false,
       true, MiB(3)},
      {"room for two of the most held", {{MiB(10), MiB(30)}}, {MiB(10)}, MiB(10), false, true, MiB(30)},
      {"but not for three", {{MiB(10), MiB(30)}}, {MiB(10), MiB(10)}, MiB(10), false, false, MiB(30)},
      {"an empty file tells what it held, not per byte", {{0, MiB(4)}, {MiB(1), MiB(1)}}, {}, MiB(2), false, true,
       MiB(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each row, since what ended walks told would carry over into the next row's
    // estimates.
    MemoryAdmission admission;
    for (const Ended& e : c.ended) admission.Ended(e.bytes, e.held);
    EXPECT_EQ(admission.Admits(c.underWay, c.bytes, c.oldest), c.admitted);
    EXPECT_EQ(admission.Expected(c.bytes), c.expected);
  }
}

// The steps build on one object, so their order matters: a peak of 6 MiB doubles to 12, below the
// bound of 16, while 9 doubles to 18 and lifts the budget.
TEST(MemoryAdmission, TheBudgetIsTheBoundOrTwiceTheMostHeld) {
  MemoryAdmission admission(MiB(16));
  EXPECT_EQ(admission.Budget(), MiB(16));
  admission.Ended(MiB(1), MiB(6));
  EXPECT_EQ(admission.Budget(), MiB(16));
  admission.Ended(MiB(1), MiB(9));
  EXPECT_EQ(admission.Budget(), MiB(18));
  admission.Ended(MiB(1), std::nullopt);
  EXPECT_EQ(admission.Budget(), MiB(18));
}

}  // namespace
}  // namespace oskaran::run
