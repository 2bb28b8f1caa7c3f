// The primitives of a record's own fields, and reads past the end.
#include "engine/rpt/field_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/object.h"
#include "expect_error.h"
#include "rpt_writer.h"

namespace oskaran::rpt {
namespace {

using testing::Bytes;

// Each row: bytes, the read, the value it must give (as text), the bytes it
// must take.
struct PrimitiveCase {
  // Becomes the suffix of the test's name, so it must be unique among the rows and hold just
  // letters, digits or underscores, as googletest demands.
  const char* name;
  Bytes bytes;
  std::function<std::string(FieldReader&)> read;
  std::string value;
  // Compared with the reader's offset after the read, so it includes length prefixes and
  // terminators: 11 for "Credit" is 4 bytes of count, 6 letters and the NUL.
  std::size_t taken;
};

// Keeps a missing string apart from an empty one in the compared text: nullopt gives null without
// quotes, an empty string gives a bare pair of quotes.
std::string Quote(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "null"; }
std::string Show(const FieldRef& r) {
  return "\"" + r.name + "\" " + std::to_string(r.pool) + " " + std::to_string(r.index);
}

class Primitives : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(Primitives, ReadTheirStoredForm) {
  const PrimitiveCase& c = GetParam();
  // The row is const, so the extra byte goes into a copy, and before the reader is built on it. A
  // read that takes one byte too many then still finds a byte, and shows up below as a wrong
  // offset.
  Bytes bytes = c.bytes;
  bytes.push_back(0xEE);  // a byte after, never taken
  FieldReader reader(bytes);
  EXPECT_EQ(c.read(reader), c.value);
  EXPECT_EQ(reader.Offset(), c.taken);
  EXPECT_EQ(reader.Remaining(), bytes.size() - c.taken);
}

// These adapters turn each result into text, so that one table can hold reads of different return
// types.
auto U8 = [](FieldReader& r) { return std::to_string(r.U8()); };
auto U16 = [](FieldReader& r) { return std::to_string(r.U16()); };
auto I16 = [](FieldReader& r) { return std::to_string(r.I16()); };
auto U32 = [](FieldReader& r) { return std::to_string(r.U32()); };
auto I32 = [](FieldReader& r) { return std::to_string(r.I32()); };
auto Str = [](FieldReader& r) { return Quote(r.NullableString()); };
auto PlainStr = [](FieldReader& r) { return "\"" + r.String() + "\""; };
auto Narrow = [](FieldReader& r) { return std::to_string(r.Narrow()); };
auto Twips = [](FieldReader& r) { return std::to_string(r.NarrowTwips()); };
auto Ref = [](FieldReader& r) { return Show(r.Reference()); };

// Numbers are stored high byte first: 12 34 is 4660. A string's count includes its NUL, so count 1
// is an empty string and count 0 is null. In the narrow forms a set top bit marks the longer form
// and is cleared from the value: 81 02 gives 0x0102 = 258, and 80 01 00 02 gives 0x00010002 =
// 65538. A reference is a string, a narrow pool and a 2-byte index, so "@Xy" 1 26 takes 8 + 1 + 2
// = 11 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Primitives,
    ::testing::Values(
        PrimitiveCase{"U8", {0xAB}, U8, "171", 1},
        PrimitiveCase{"U16", {0x12, 0x34}, U16, "4660", 2},
        PrimitiveCase{"I16", {0xFF, 0xFE}, I16, "-2", 2},
        PrimitiveCase{"U32", {0x00, 0x00, 0x06, 0x90}, U32, "1680", 4},
        PrimitiveCase{"I32", {0xFF, 0xFF, 0xFF, 0xFF}, I32, "-1", 4},
        PrimitiveCase{"String", {0, 0, 0, 7, 'C', 'r', 'e', 'd', 'i', 't', 0}, Str, "\"Credit\"", 11},
        PrimitiveCase{"Utf8String", {0, 0, 0, 4, 0xC3, 0xA9, 'a', 0}, Str, "\"\xC3\xA9" "a\"", 8},
        PrimitiveCase{"EmptyString", {0, 0, 0, 1, 0}, Str, "\"\"", 5},
        PrimitiveCase{"NullString", {0, 0, 0, 0}, Str, "null", 4},
        PrimitiveCase{"NullStringAsEmpty", {0, 0, 0, 0}, PlainStr, "\"\"", 4},
        PrimitiveCase{"NarrowOneByte", {0x7F}, Narrow, "127", 1},
        PrimitiveCase{"NarrowTwoBytes", {0x81, 0x02}, Narrow, "258", 2},
        PrimitiveCase{"NarrowHighest", {0xFF, 0xFF}, Narrow, "32767", 2},
        PrimitiveCase{"TwipsShort", {0x05, 0x68}, Twips, "1384", 2},
        PrimitiveCase{"TwipsLong", {0x80, 0x01, 0x00, 0x02}, Twips, "65538", 4},
        PrimitiveCase{"EmptyReference", {0, 0, 0, 1, 0, 0, 0xFF, 0xFF}, Ref, "\"\" 0 65535", 8},
        PrimitiveCase{"FormulaReference", {0, 0, 0, 4, '@', 'X', 'y', 0, 1, 0x00, 0x1A}, Ref, "\"@Xy\" 1 26", 11},
        PrimitiveCase{"WidePoolReference", {0, 0, 0, 2, 'A', 0, 0x80, 0x0A, 0x00, 0x03}, Ref, "\"A\" 10 3", 10}),
    [](const auto& info) { return std::string(info.param.name); });

// Each read cut short throws, saying what it wanted where, and leaves the
// cursor where it was.
struct CutCase {
  const char* name;
  Bytes bytes;
  std::function<void(FieldReader&)> read;
  // The message without its "record field: " prefix, which the test puts in front.
  const char* reason;
};

class CutReads : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutReads, ThrowAndStayPut) {
  const CutCase& c = GetParam();
  // The leading byte makes each read start at offset 1, so a cursor put back to the start of the
  // read can be told from one reset to 0.
  Bytes bytes = {0x00};
  bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
  FieldReader reader(bytes);
  reader.Skip(1);
  EXPECT_TRUE(testing::FailsWith([&] { c.read(reader); }, engine::ErrorKind::kMalformed,
                                 std::string("record field: ") + c.reason));
  // This also holds for reads made of several parts: a reference that fails at its index, at
  // offset 7, goes back to 1, not to the end of its string.
  EXPECT_EQ(reader.Offset(), 1u);
}

// The offset in a message is that of the part that failed. In ReferenceIndex the empty string
// takes offsets 1 to 5 and the pool offset 6, so the index is wanted at 7. HugeString wants 4 +
// 4294967295 = 4294967299 bytes, a sum that must not wrap at 32 bits, or the check would let it
// pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutReads,
    ::testing::Values(
        CutCase{"U8", {}, [](FieldReader& r) { r.U8(); }, "1 bytes wanted at offset 1, 0 left"},
        CutCase{"U16", {0x01}, [](FieldReader& r) { r.U16(); }, "2 bytes wanted at offset 1, 1 left"},
        CutCase{"I16", {0x01}, [](FieldReader& r) { r.I16(); }, "2 bytes wanted at offset 1, 1 left"},
        CutCase{"U32", {1, 2, 3}, [](FieldReader& r) { r.U32(); }, "4 bytes wanted at offset 1, 3 left"},
        CutCase{"I32", {1, 2, 3}, [](FieldReader& r) { r.I32(); }, "4 bytes wanted at offset 1, 3 left"},
        CutCase{"StringCount", {0, 0, 0}, [](FieldReader& r) { r.String(); }, "4 bytes wanted at offset 1, 3 left"},
        // A string cut short names the whole of it, its count included.
        CutCase{"StringBytes", {0, 0, 0, 5, 'a', 'b', 0}, [](FieldReader& r) { r.String(); },
                "9 bytes wanted at offset 1, 7 left"},
        CutCase{"HugeString", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, [](FieldReader& r) { r.String(); },
                "4294967299 bytes wanted at offset 1, 6 left"},
        CutCase{"StringWithoutNul", {0, 0, 0, 2, 'a', 'b'}, [](FieldReader& r) { r.String(); },
                "string at offset 1 has no terminating NUL"},
        CutCase{"NarrowShort", {}, [](FieldReader& r) { r.Narrow(); }, "1 bytes wanted at offset 1, 0 left"},
        CutCase{"Narrow", {0x80}, [](FieldReader& r) { r.Narrow(); }, "2 bytes wanted at offset 1, 1 left"},
        // The short form is wanted whole before its first byte tells the long one.
        CutCase{"TwipsShort", {0x80}, [](FieldReader& r) { r.NarrowTwips(); }, "2 bytes wanted at offset 1, 1 left"},
        CutCase{"Twips", {0x80, 0x00, 0x01}, [](FieldReader& r) { r.NarrowTwips(); },
                "4 bytes wanted at offset 1, 3 left"},
        CutCase{"ReferenceIndex", {0, 0, 0, 1, 0, 0, 0xFF}, [](FieldReader& r) { r.Reference(); },
                "2 bytes wanted at offset 7, 1 left"},
        CutCase{"ReferencePool", {0, 0, 0, 1, 0}, [](FieldReader& r) { r.Reference(); },
                "1 bytes wanted at offset 6, 0 left"},
        CutCase{"Skip", {1, 2}, [](FieldReader& r) { r.Skip(3); }, "3 bytes wanted at offset 1, 2 left"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads must come in the order of the writes, since the body carries no field names or types. The
// values pick the wider forms: 0x1234 is over 0x7F, so it needs two narrow bytes, and 0x12345 is
// over 0x7FFF, so it needs four bytes of twips.
TEST(FieldReader, WalksAWrittenBodyToItsEnd) {
  FieldRef ref{"{Table.Field}", 0, 4};
  Bytes body = testing::FieldWriter()
                   .I32(-1)
                   .U16(3)
                   .String("GroupHeaderArea1")
                   .NullString()
                   .Narrow(0x1234)
                   .Twips(0x12345)
                   .Reference(ref)
                   .Reference({})
                   .I16(-7);
  FieldReader reader(body);
  EXPECT_EQ(reader.I32(), -1);
  EXPECT_EQ(reader.U16(), 3);
  EXPECT_EQ(reader.String(), "GroupHeaderArea1");
  EXPECT_EQ(reader.NullableString(), std::nullopt);
  EXPECT_EQ(reader.Narrow(), 0x1234);
  EXPECT_EQ(reader.NarrowTwips(), 0x12345u);
  EXPECT_EQ(reader.Reference(), ref);
  EXPECT_TRUE(reader.Reference().Empty());
  // Two bytes are still unread here, which shows that AtEnd is not simply true after a run of good
  // reads.
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.I16(), -7);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Remaining(), 0u);
}

}  // namespace
}  // namespace oskaran::rpt
