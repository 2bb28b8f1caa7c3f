/*
 * Checks a cursor over bytes and a hexadecimal writer against worked results. The table test sends
 * each row through one helper, which reads the same integer by offset, by a throwing accessor and
 * at a moving position, and returns the agreed value, or nothing when the bytes run out. Signed
 * reads have a test of their own. The test of taking and skipping advances a single cursor through
 * its statements, so their order is part of what it checks.
 */
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace oskaran::util {
namespace {

// All the bytes differ, so a wrong offset or order shows in the value. The last has its top bit
// set: were it widened as signed, 0x0889 would come out as 0xFF89.
constexpr std::uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x89};
constexpr std::size_t kEnd = sizeof kBytes;

// The integer of `width` bytes at offset, read at the offset, with At and
// at the cursor moved there; all three must agree, and a read that fails
// leaves the cursor and its result as they were.
template <ByteOrder order, ByteOrder cursorOrder = order>
std::optional<std::uint64_t> ReadAll(std::size_t offset, std::size_t width) {
  const ByteCursor<cursorOrder> bytes(kBytes);
  ByteCursor<cursorOrder> moved(kBytes);
  // Reaching offset 9, the end, is allowed; offset 10 is not, and then only the two reads by
  // offset are tried.
  const bool reached = moved.Skip(offset);
  const auto read = [&](auto type) {
    using T = decltype(type);
    // A mark no row of the table expects, so a failed read that still wrote something is noticed.
    T at = 0x5A, next = 0x5A;
    const bool readAt = bytes.template ReadAt<order>(offset, at);
    const bool readNext = reached && moved.template Read<order>(next);
    EXPECT_TRUE(readAt || at == T{0x5A});
    EXPECT_TRUE(readNext || next == T{0x5A});
    if (reached) {
      EXPECT_EQ(readNext, readAt);
      // This holds for failures too: both variables then still carry the mark.
      EXPECT_EQ(next, at);
    }
    if (readAt) {
      EXPECT_EQ((bytes.template At<T, order>(offset)), at);
    } else {
      EXPECT_THROW((bytes.template At<T, order>(offset)), std::out_of_range);
    }
    return readAt ? std::optional<std::uint64_t>(at) : std::nullopt;
  };
  std::optional<std::uint64_t> got;
  switch (width) {
    // The argument only carries the type to read; its value is not used.
    case 1: got = read(std::uint8_t{}); break;
    case 2: got = read(std::uint16_t{}); break;
    case 4: got = read(std::uint32_t{}); break;
    default: got = read(std::uint64_t{}); break;
  }
  if (reached) {
    // A read of 2 at offset 7 ends at 9, while one at offset 8 fails and stays at 8.
    EXPECT_EQ(moved.Offset(), offset + (got ? width : 0)) << offset << " " << width;
  }
  return got;
}

TEST(ByteCursor, ReadsEachWidthInEitherOrderUpToTheEndAndNoFurther) {
  // Added without care, this offset plus 4 wraps to 3 and kFar - 1 plus 2 wraps to 0, both of
  // which look in range.
  constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
  const struct {
    std::size_t offset, width;
    std::optional<std::uint64_t> big, little;
  } cases[] = {
      {0, 1, 0x01, 0x01},
      {0, 2, 0x0102, 0x0201},
      {0, 4, 0x01020304, 0x04030201},
      {0, 8, 0x0102030405060708, 0x0807060504030201},
      // Ending at the last byte.
      {8, 1, 0x89, 0x89},
      {7, 2, 0x0889, 0x8908},
      {5, 4, 0x06070889, 0x89080706},
      {1, 8, 0x0203040506070889, 0x8908070605040302},
      // One byte past it, at the end, beyond it, and an offset that would wrap.
      {8, 2, std::nullopt, std::nullopt},
      {6, 4, std::nullopt, std::nullopt},
      {2, 8, std::nullopt, std::nullopt},
      {kEnd, 1, std::nullopt, std::nullopt},
      {kEnd + 1, 1, std::nullopt, std::nullopt},
      {kFar, 4, std::nullopt, std::nullopt},
      {kFar - 1, 2, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((ReadAll<ByteOrder::kBig>(c.offset, c.width)), c.big) << c.offset << " " << c.width;
    EXPECT_EQ((ReadAll<ByteOrder::kLittle>(c.offset, c.width)), c.little) << c.offset << " " << c.width;
    // A read may name the order its cursor does not have.
    EXPECT_EQ((ReadAll<ByteOrder::kLittle, ByteOrder::kBig>(c.offset, c.width)), c.little) << c.offset;
    EXPECT_EQ((ReadAll<ByteOrder::kBig, ByteOrder::kLittle>(c.offset, c.width)), c.big) << c.offset;
  }
}

TEST(ByteCursor, ReadsSignedIntegersAsTheirTwosComplement) {
  constexpr std::uint8_t kNegative[] = {0xFF, 0xFE, 0xFF, 0xFF};
  BigEndianCursor big(kNegative);
  std::int16_t first = 0, second = 0;
  ASSERT_TRUE(big.Read(first) && big.Read(second));
  EXPECT_EQ(first, -2);
  EXPECT_EQ(second, -1);
  // Read from the low end, FF FE FF FF is 0xFFFFFEFF, which is -257; the 16-bit reads above see
  // 0xFFFE and 0xFFFF.
  EXPECT_EQ(LittleEndianCursor(kNegative).At<std::int32_t>(0), -257);
  EXPECT_EQ(BigEndianCursor(kNegative).At<std::int8_t>(1), -2);
}

TEST(ByteCursor, TakesAndSkipsBytesOnlyWhereTheyAre) {
  using Bytes = std::vector<std::uint8_t>;
  // Spans have no comparison of their own, so their bytes are copied to a vector.
  const auto bytes = [](std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); };
  BigEndianCursor c(kBytes);
  std::span<const std::uint8_t> taken;
  EXPECT_EQ(c.Remaining(), kEnd);
  ASSERT_TRUE(c.Take(3, taken));
  EXPECT_EQ(bytes(taken), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(c.Offset(), 3u);
  // One more than is left: the cursor and the result stay.
  EXPECT_FALSE(c.Take(7, taken));
  EXPECT_EQ(bytes(taken), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_FALSE(c.Skip(7));
  EXPECT_EQ(c.Offset(), 3u);
  // From 3 to 8, which leaves the single byte 0x89 for the steps below.
  EXPECT_TRUE(c.Skip(5));
  EXPECT_EQ(bytes(c.Rest()), Bytes{0x89});
  std::uint16_t wide = 0;
  // The failed wide read must not use up that byte, since the narrow read after it expects it.
  EXPECT_FALSE(c.Read(wide));
  std::uint8_t last = 0;
  EXPECT_TRUE(c.Read(last));
  EXPECT_EQ(last, 0x89);
  EXPECT_TRUE(c.AtEnd());
  EXPECT_TRUE(c.Rest().empty());
  EXPECT_TRUE(c.Take(0, taken));
  EXPECT_TRUE(taken.empty());
  EXPECT_FALSE(c.Read(last));
  EXPECT_FALSE(c.Skip(1));
  // Bytes at an offset count from the start, wherever the cursor is.
  EXPECT_EQ(bytes(c.BytesAt(7, 2)), (Bytes{0x08, 0x89}));
  // An empty range may begin at the end itself, 9, but not at 10.
  EXPECT_TRUE(c.BytesAt(kEnd, 0).empty());
  EXPECT_THROW(c.BytesAt(8, 2), std::out_of_range);
  EXPECT_THROW(c.BytesAt(kEnd + 1, 0), std::out_of_range);
  // 1 plus the largest size wraps to 0, so a check on the sum alone would let this through.
  EXPECT_THROW(c.BytesAt(1, std::numeric_limits<std::size_t>::max()), std::out_of_range);

  // A cursor made without bytes acts as one already at its end.
  LittleEndianCursor none;
  EXPECT_TRUE(none.AtEnd());
  EXPECT_FALSE(none.Read(last));
  EXPECT_FALSE(none.ReadAt(0, last));
  EXPECT_THROW(none.At<std::uint8_t>(0), std::out_of_range);
  EXPECT_TRUE(none.Take(0, taken));
}

TEST(Hex, WritesUpperCaseDigitsZeroPaddedToTheCountAndNoFewerThanTheValueNeeds) {
  const struct {
    std::uint64_t value;
    std::size_t digits;
    const char* text;
  } cases[] = {
      {0, 0, "0"},
      {0, 4, "0000"},
      {0xF8, 2, "F8"},
      {0x7, 2, "07"},
      {0x0700, 4, "0700"},
      {0xabcd, 4, "ABCD"},
      {0x1B, 4, "001B"},
      {0x10FFFF, 4, "10FFFF"},
      {0x80004005, 8, "80004005"},
      {0x1, 8, "00000001"},
      {0xFFFFFFFFFFFFFFFF, 1, "FFFFFFFFFFFFFFFF"},
      {0x123456789ABCDEF0, 20, "0000123456789ABCDEF0"},
  };
  // The count is a minimum: 0x10FFFF asked for in 4 digits keeps its 6, and 20 digits pad a full
  // 64-bit value with 4 zeros.
  for (const auto& c : cases) EXPECT_EQ(Hex(c.value, c.digits), c.text) << c.text;
}

}  // namespace
}  // namespace oskaran::util
