// The record layer: framing, masks, telling children from own fields, and
// its bounds, on hand-written bytes and on trees built by the test writer.
#include "engine/rpt/records.h"

#include <gtest/gtest.h>

#include "engine/object.h"
#include "expect_error.h"
#include "rpt_writer.h"

namespace oskaran::rpt {
namespace {

using testing::Bytes;
using testing::EncodeRecords;
using testing::MakeRecord;

// 0x00A5 holding a child 0x009E (schema 0x0701, fields 12 34) and then one
// field of its own (56), followed by an empty 0x00A6. The child's header is
// masked with A5, its value with A5 ^ 9E = 3B, the parent's field with A5.
const Bytes kTree = {
    0xF8, 0xA5, 0x07, 0x00, 0x00, 0x00, 0x00, 0x0B,                    // parent header, length 11
    0xF8 ^ 0xA5, 0x9E ^ 0xA5, 0x07 ^ 0xA5, 0x01 ^ 0xA5,                // child flag, type, schema
    0x00 ^ 0xA5, 0x00 ^ 0xA5, 0x00 ^ 0xA5, 0x02 ^ 0xA5,                // child length 2
    0x12 ^ 0x3B, 0x34 ^ 0x3B,                                          // child's fields
    0x56 ^ 0xA5,                                                       // parent's own field
    0x38, 0xA6, 0x07, 0x00,                                            // empty closer
};

// Ties the parser to fixed bytes instead of to the test encoder, so a mistake made alike in
// encoder and parser can't hide. The other round trips here rely on the encoder for their input.
TEST(Records, HandWrittenTreeParsesAndEncodesBack) {
  auto records = ParseRecords(kTree, StreamKind::Contents);
  ASSERT_EQ(records.size(), 2u);
  const Record& parent = records[0];
  EXPECT_EQ(parent.type, record::kTextObject);
  EXPECT_EQ(parent.flags, 0xF8);
  EXPECT_TRUE(parent.hasSchema);
  EXPECT_EQ(parent.schema, 0x0700);
  // The parent's body holds its own fields with the child's bytes taken out: of the 11 bytes of
  // its value, 8 are the child's header, 2 the child's fields, and 1 is left.
  EXPECT_EQ(parent.body, Bytes{0x56});
  ASSERT_EQ(parent.children.size(), 1u);
  const Record& child = parent.children[0];
  EXPECT_EQ(child.type, record::kObjectBody);
  EXPECT_EQ(child.schema, 0x0701);
  EXPECT_EQ(child.body, (Bytes{0x12, 0x34}));
  // Counted in the parent's own fields, not in stream bytes: the child stands before 56, so it is
  // 0.
  EXPECT_EQ(child.bodyOffset, 0u);
  EXPECT_TRUE(child.children.empty());
  EXPECT_EQ(records[1].type, CloserOf(record::kTextObject));
  EXPECT_EQ(records[1].flags, 0x38);
  EXPECT_TRUE(records[1].body.empty());

  // Comparing with the original bytes also checks what the fields above don't, such as the masks
  // and the stated lengths.
  EXPECT_EQ(EncodeRecords(records), kTree);
}

// A tree three levels deep with children among the fields and types over
// 0xFF survives the round trip.
TEST(Records, BuiltTreeRoundTrips) {
  Record grandchild = MakeRecord(record::kLateChild, {0xAA, 0xBB, 0xCC});
  Record late = MakeRecord(record::kLateChildOther, {0x01});
  // Places this child after the first two of the parent's four own bytes, so the parent's body is
  // split in the stream and must be joined again by the parser.
  late.bodyOffset = 2;
  Record child = MakeRecord(record::kSectionBody, {0x00, 0x01, 0x02, 0x03}, {grandchild, late});
  // 300 bytes is more than one length byte can state, and the child has a type over 0xFF too, so
  // the ninth type bit is tried on a record with a length and on one without.
  Record high = MakeRecord(wrapper::kFontColor, Bytes(300, 0x17), {MakeRecord(0x0130)});
  std::vector<Record> tree = {MakeRecord(record::kGroupHeaderBand, {0x7F}, {child}),
                              MakeRecord(CloserOf(record::kGroupHeaderBand)), high};

  Bytes bytes = EncodeRecords(tree);
  auto parsed = ParseRecords(bytes, StreamKind::Contents);
  EXPECT_EQ(EncodeRecords(parsed), bytes);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].body, Bytes{0x7F});
  ASSERT_EQ(parsed[0].children.size(), 1u);
  const Record& c = parsed[0].children[0];
  EXPECT_EQ(c.type, record::kSectionBody);
  EXPECT_EQ(c.body, (Bytes{0x00, 0x01, 0x02, 0x03}));
  ASSERT_EQ(c.children.size(), 2u);
  EXPECT_EQ(c.children[0].type, record::kLateChild);
  EXPECT_EQ(c.children[0].bodyOffset, 0u);
  EXPECT_EQ(c.children[0].body, (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(c.children[1].type, record::kLateChildOther);
  EXPECT_EQ(c.children[1].bodyOffset, 2u);
  EXPECT_EQ(c.children[1].body, Bytes{0x01});
  EXPECT_EQ(parsed[1].flags, 0x38);
  EXPECT_EQ(parsed[2].type, wrapper::kFontColor);
  // 0xF9 is 0xF8 with bit 0 set: that bit carries the ninth bit of the type, for which the
  // header's type byte has no room.
  EXPECT_EQ(parsed[2].flags, 0xF9);
  EXPECT_EQ(parsed[2].body, Bytes(300, 0x17));
  ASSERT_EQ(parsed[2].children.size(), 1u);
  EXPECT_EQ(parsed[2].children[0].type, 0x0130);
  // The same bit on 0x38, the form of a record that holds nothing: its header stops after the
  // schema and states no length.
  EXPECT_EQ(parsed[2].children[0].flags, 0x39);
}

// What a value holds after a parent's first own byte (01): a child, or more
// own fields. Each row's bytes are given unmasked; the test masks them.
struct ChildCase {
  const char* name;
  // Also chooses the outer record's schema in the test, 0x07 or 0x09 in its high byte, as each
  // kind of stream accepts its own.
  StreamKind kind;
  Bytes inner;
  bool child;
};

class ChildRecognition : public ::testing::TestWithParam<ChildCase> {};

// The outer record is built by hand and its length goes into the last length byte alone, so a
// row's inner bytes must stay below 255. The mask is the outer type, 0x21. A child's value would
// be masked with its own type as well, but the test looks at no child's value, so the rows leave
// that out.
TEST_P(ChildRecognition, TellsChildrenFromFields) {
  const ChildCase& c = GetParam();
  const std::uint8_t type = 0x21;
  Bytes value = {0x01};
  value.insert(value.end(), c.inner.begin(), c.inner.end());
  Bytes stream = {0xF8, type, static_cast<std::uint8_t>(c.kind == StreamKind::Contents ? 0x07 : 0x09), 0x00,
                  0x00, 0x00, 0x00, static_cast<std::uint8_t>(value.size())};
  for (std::uint8_t byte : value) stream.push_back(byte ^ type);
  auto records = ParseRecords(stream, c.kind);
  ASSERT_EQ(records.size(), 1u);
  if (c.child) {
    ASSERT_EQ(records[0].children.size(), 1u);
    EXPECT_EQ(records[0].body, Bytes{0x01});
    // The byte 01 comes first, so a child that is found has offset 1. Finding it shows that the
    // parser looks past the start of the value.
    EXPECT_EQ(records[0].children[0].bodyOffset, 1u);
  } else {
    // A candidate that fails a check is no error inside a value: its bytes, header and all, stay
    // the record's fields.
    EXPECT_TRUE(records[0].children.empty());
    EXPECT_EQ(records[0].body, value);
  }
}

// Flag, schema and length must all fit for a child to be seen. OverrunsParent differs from
// ContentsRecord just in its length, 2 with one byte there, and becomes fields. The schema must
// suit the stream: 07 00 is a child in Contents but not in QESession. A header without a schema,
// D8, counts in QESession alone, and the forms with neither schema nor length, 18 and 19, are not
// taken there either.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildRecognition,
    ::testing::Values(
        ChildCase{"ContentsRecord", StreamKind::Contents, {0xF8, 0x51, 0x07, 0x00, 0, 0, 0, 1, 0x00}, true},
        ChildCase{"HighType", StreamKind::Contents, {0xF9, 0x51, 0x07, 0x00, 0, 0, 0, 0}, true},
        ChildCase{"EmptyRecord", StreamKind::Contents, {0x39, 0x51, 0x07, 0x00}, true},
        ChildCase{"EmptyLowRecord", StreamKind::Contents, {0x38, 0x51, 0x07, 0x00}, true},
        ChildCase{"OverrunsParent", StreamKind::Contents, {0xF8, 0x51, 0x07, 0x00, 0, 0, 0, 2, 0x00}, false},
        ChildCase{"CutHeader", StreamKind::Contents, {0xF8, 0x51, 0x07, 0x00, 0, 0}, false},
        ChildCase{"OtherSchema", StreamKind::Contents, {0xF8, 0x51, 0x08, 0x00, 0, 0, 0, 0}, false},
        ChildCase{"SessionSchemaInContents", StreamKind::Contents, {0xF8, 0x51, 0x09, 0x00, 0, 0, 0, 0}, false},
        ChildCase{"NoSchemaInContents", StreamKind::Contents, {0xD8, 0x0B, 0, 0, 0, 0}, false},
        ChildCase{"OtherFlag", StreamKind::Contents, {0xE8, 0x51, 0x07, 0x00, 0, 0, 0, 0}, false},
        ChildCase{"SessionRecord", StreamKind::QESession, {0xF8, 0x09, 0x09, 0x01, 0, 0, 0, 0}, true},
        ChildCase{"SessionNoSchema", StreamKind::QESession, {0xD8, 0x0B, 0, 0, 0, 1, 0x05}, true},
        ChildCase{"ContentsSchemaInSession", StreamKind::QESession, {0xF8, 0x09, 0x07, 0x00, 0, 0, 0, 0}, false},
        ChildCase{"NoLengthNoSchema", StreamKind::QESession, {0x18, 0x6D, 0x00}, false},
        ChildCase{"NoLengthNoSchemaHigh", StreamKind::QESession, {0x19, 0x6D, 0x00}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The scan tries sixteen offsets at a time: a child is found wherever it
// sits among its parent's fields, across those steps.
TEST(Records, FindsAChildAtEveryOffsetOfItsParent) {
  // Offsets 0 to 40 cross the sixteen-byte steps at 16 and 32. Three own bytes follow the child at
  // each offset, so the parser must also pick up the fields after it. The filler 0x55 is none of
  // the flags that the rows above accept, so it should not pass for a header.
  for (std::size_t offset = 0; offset <= 40; ++offset) {
    Bytes fields(offset + 3, 0x55);
    Record child = MakeRecord(record::kObjectBody, {0x12, 0x34});
    child.bodyOffset = offset;
    const Bytes stream = EncodeRecords(std::vector<Record>{MakeRecord(record::kTextObject, fields, {child}),
                                                           MakeRecord(CloserOf(record::kTextObject))});
    auto records = ParseRecords(stream, StreamKind::Contents);
    ASSERT_EQ(records.size(), 2u) << offset;
    ASSERT_EQ(records[0].children.size(), 1u) << offset;
    EXPECT_EQ(records[0].children[0].bodyOffset, offset);
    EXPECT_EQ(records[0].body, fields) << offset;
    EXPECT_EQ(EncodeRecords(records), stream) << offset;
  }
}

// A child's value ending in F8 71 is followed, in its parent, by fields
// that under the child's mask read 07 00 00 00 00 00: together a whole
// header, but it does not fit the child's value, so both stay fields. (A
// record follows, so that the scan reads on past the child's value.)
TEST(Records, AHeaderCutByTheEndOfAValueIsFieldsWhateverFollows) {
  // The child's value is masked with both types, A5 ^ 9E = 3B, while the parent's fields after it
  // are masked with A5 alone.
  const std::uint8_t childMask = 0xA5 ^ 0x9E;
  Bytes after;
  // Chooses plain field values that give the wanted bytes when read with the wrong mask. For 07:
  // 07 ^ 3B ^ A5 = 99 is the field; the encoder stores 99 ^ A5 = 3C, and 3C read under 3B is 07
  // again.
  for (std::uint8_t b : {0x07, 0x00, 0x00, 0x00, 0x00, 0x00}) after.push_back(b ^ childMask ^ 0xA5);
  const std::vector<Record> tree = {
      MakeRecord(record::kTextObject, after, {MakeRecord(record::kObjectBody, {0xF8, 0x71})}),
      MakeRecord(CloserOf(record::kTextObject), Bytes(32, 0x00))};
  const Bytes stream = EncodeRecords(tree);
  auto records = ParseRecords(stream, StreamKind::Contents);
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].children.size(), 1u);
  EXPECT_TRUE(records[0].children[0].children.empty());
  EXPECT_EQ(records[0].children[0].body, (Bytes{0xF8, 0x71}));
  // The parent's fields must come back under their own mask, unharmed by the header that seemed to
  // reach into them.
  EXPECT_EQ(records[0].body, after);
}

struct BadStream {
  const char* name;
  Bytes bytes;
  engine::ErrorKind kind;
  const char* message;
};

class BadStreams : public ::testing::TestWithParam<BadStream> {};

// Both ways of parsing must give the same kind and message, so a caller that keeps one type still
// learns of damage elsewhere in the stream. No row holds a record of type 0x9E, so the second call
// meets the error while it is dropping records.
TEST_P(BadStreams, AreRefused) {
  const BadStream& c = GetParam();
  EXPECT_TRUE(testing::FailsWith([&] { ParseRecords(c.bytes, StreamKind::Contents); }, c.kind, c.message));
  // Records that are not kept are checked all the same.
  EXPECT_TRUE(testing::FailsWith([&] { StreamRecords::ParseKeeping(c.bytes, StreamKind::Contents, 0x009E); }, c.kind,
                                 c.message));
}

using E = engine::ErrorKind;

// At the top level there are no fields to fall back on, so a header that would just be field bytes
// inside a value is an error here, as with schema 08 00. A header or value that runs out of bytes
// is kTruncated; a whole header of an unaccepted form is kUnknownHeader or kUnknownSchema.
// HugeLength states 4294967295 bytes, so adding the header's 8 must not wrap at 32 bits. In
// ExtendedType the reported schema is read after two further bytes, FF FF. Offsets count from the
// start of the stream.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadStreams,
    ::testing::Values(
        BadStream{
            "LongerThanStream", {0xF8, 0x64, 0x07, 0x00, 0, 0, 0, 5, 1, 2, 3, 4}, E::kTruncated, "overruns the stream"},
        BadStream{"CutHeader", {0xF8, 0x64, 0x07, 0x00, 0, 0}, E::kTruncated, "overruns the stream"},
        BadStream{"OneByte", {0x38}, E::kTruncated, "overruns the stream"},
        BadStream{
            "HugeLength", {0xF8, 0x64, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0}, E::kTruncated, "overruns the stream"},
        BadStream{"UnknownSchema", {0xF8, 0x64, 0x08, 0x00, 0, 0, 0, 0}, E::kUnknownSchema,
                  "unknown record schema at offset 0 (flag 0xF8, schema 0x0800)"},
        BadStream{"UnknownFlag", {0x00, 0x64}, E::kUnknownHeader, "unknown record header at offset 0 (flag 0x00)"},
        BadStream{"SchemaLessInContents", {0xD8, 0x1E, 0, 0, 0, 0}, E::kUnknownHeader,
                  "unknown record header at offset 0 (flag 0xD8)"},
        // Header forms that no sample uses are not guessed at.
        BadStream{"OneByteLength", {0x78, 0x64, 0x07, 0x00, 0x01, 0xAA}, E::kUnknownHeader,
                  "unknown record header at offset 0 (flag 0x78, schema 0x0700)"},
        BadStream{"TwoByteLength", {0xB8, 0x64, 0x07, 0x00, 0x00, 0x01, 0xAA}, E::kUnknownHeader,
                  "unknown record header at offset 0 (flag 0xB8, schema 0x0700)"},
        BadStream{"TypeOver0x1FF", {0xFA, 0x64, 0x07, 0x00, 0, 0, 0, 0}, E::kUnknownHeader,
                  "unknown record header at offset 0 (flag 0xFA, schema 0x0700)"},
        BadStream{"ExtendedType",
                  {0xFC, 0x00, 0xFF, 0xFF, 0x07, 0x00, 0, 0, 0, 0},
                  E::kUnknownHeader,
                  "unknown record header at offset 0 (flag 0xFC, schema 0x0700)"},
        BadStream{"GoodThenGarbage", {0x38, 0x06, 0x07, 0x00, 0x12}, E::kTruncated, "offset 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives a chain of depth records, the outermost counted as level 1: Nest(1) is a single record
// without children, and each pass of the loop wraps one more around it.
Record Nest(int depth) {
  Record r = MakeRecord(0x0040);
  for (int i = 1; i < depth; ++i) r = MakeRecord(0x0040, {}, {r});
  return r;
}

// The bound is inclusive: 64 levels parse and 65 throw. The size is 1 because the other 63 records
// lie below the single top one.
TEST(Records, NestingIsBounded) {
  std::vector<Record> deepest = {Nest(kMaxRecordDepth)};
  EXPECT_EQ(ParseRecords(EncodeRecords(deepest), StreamKind::Contents).size(), 1u);
  std::vector<Record> tooDeep = {Nest(kMaxRecordDepth + 1)};
  EXPECT_TRUE(testing::FailsWith([&] { ParseRecords(EncodeRecords(tooDeep), StreamKind::Contents); }, E::kBoundExceeded,
                                 "nested deeper than 64 levels"));
}

// Type 0x0040 is not the kept one, so the result is empty even at the allowed depth. The depth
// must be counted on the way down all the same, or a deep stream of dropped records would escape
// the bound.
TEST(Records, NestingIsBoundedInRecordsNotKept) {
  std::vector<Record> deepest = {Nest(kMaxRecordDepth)};
  EXPECT_TRUE(StreamRecords::ParseKeeping(EncodeRecords(deepest), StreamKind::Contents, 0x009E).All().empty());
  std::vector<Record> tooDeep = {Nest(kMaxRecordDepth + 1)};
  EXPECT_TRUE(testing::FailsWith(
      [&] { StreamRecords::ParseKeeping(EncodeRecords(tooDeep), StreamKind::Contents, 0x009E); }, E::kBoundExceeded,
      "nested deeper than 64 levels"));
}

// The bound is inclusive here too. The records are empty ones of 4 bytes, so the full stream is
// 800000 bytes, and the one added after it makes 200001 records and throws.
TEST(Records, CountIsBounded) {
  const Bytes empty = {0x38, 0x06, 0x07, 0x00};
  Bytes stream;
  for (std::size_t i = 0; i < kMaxRecords; ++i) stream.insert(stream.end(), empty.begin(), empty.end());
  EXPECT_EQ(ParseRecords(stream, StreamKind::Contents).size(), kMaxRecords);
  stream.insert(stream.end(), empty.begin(), empty.end());
  EXPECT_TRUE(testing::FailsWith([&] { ParseRecords(stream, StreamKind::Contents); }, E::kBoundExceeded,
                                 "more than 200000 records"));
}

// The result holds nothing, so the count can't be taken from the records kept: the parser has to
// count those it drops as well.
TEST(Records, CountIsBoundedOverRecordsKeptOrNot) {
  const Bytes empty = {0x38, 0x06, 0x07, 0x00};
  Bytes stream;
  for (std::size_t i = 0; i < kMaxRecords; ++i) stream.insert(stream.end(), empty.begin(), empty.end());
  EXPECT_TRUE(StreamRecords::ParseKeeping(stream, StreamKind::Contents, 0x009E).All().empty());
  stream.insert(stream.end(), empty.begin(), empty.end());
  EXPECT_TRUE(testing::FailsWith([&] { StreamRecords::ParseKeeping(stream, StreamKind::Contents, 0x009E); },
                                 E::kBoundExceeded, "more than 200000 records"));
}

// The kept records are those Parse gives, byte for byte, each with its
// subtree: at the top, below records not kept, and inside one kept.
TEST(Records, KeepsTheRecordsOfOneTypeAsParseReadsThem) {
  constexpr std::uint16_t kKept = 0x009E;
  // A kept record with another of the same type inside it: the inner one must come once, as part
  // of the outer subtree, and not again as a result of its own.
  const Record kept = MakeRecord(kKept, Bytes{1, 2, 3}, {MakeRecord(0x0130, Bytes{4}), MakeRecord(kKept, Bytes{5})});
  std::vector<Record> tree = {
      MakeRecord(0x0064, Bytes{9, 9}, {MakeRecord(0x0065, {}, {kept}), MakeRecord(0x0130, Bytes{7})}),
      kept,
      MakeRecord(0x0066),
  };
  const Bytes bytes = EncodeRecords(tree);
  const StreamRecords all = StreamRecords::Parse(bytes, StreamKind::Contents);
  const StreamRecords some = StreamRecords::ParseKeeping(bytes, StreamKind::Contents, kKept);
  // What Parse gives of the outermost kept records' subtrees, in order.
  std::vector<const RecordNode*> expected;
  // Walks the flat list, where a record's subtree follows it directly and its subtree count
  // includes the record itself. A record of another type is stepped over by one, so its children
  // are looked at next; a kept one is stepped over with its whole subtree. Of the ten records,
  // those at 2 to 4 and 6 to 8 are collected.
  for (std::size_t i = 0; i < all.All().size();) {
    const RecordNode& r = all.All()[i];
    if (r.type != kKept) {
      ++i;
      continue;
    }
    for (std::uint32_t j = 0; j < r.subtree; ++j) expected.push_back(&all.All()[i + j]);
    i += r.subtree;
  }
  // Two subtrees of three records each. Fixing the number stops the comparison below from passing
  // on two empty lists.
  ASSERT_EQ(expected.size(), 6u);
  ASSERT_EQ(some.All().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RecordNode& a = *expected[i];
    const RecordNode& b = some.All()[i];
    EXPECT_EQ(b.type, a.type) << i;
    EXPECT_EQ(b.flags, a.flags) << i;
    EXPECT_EQ(b.schema, a.schema) << i;
    EXPECT_EQ(b.subtree, a.subtree) << i;
    EXPECT_EQ(b.bodyOffset, a.bodyOffset) << i;
    // Copied into Bytes so that the contents are compared, whatever buffer each parse reads from.
    EXPECT_EQ(Bytes(b.body.begin(), b.body.end()), Bytes(a.body.begin(), a.body.end())) << i;
  }
  std::size_t top = 0;
  // One sum checks number and type together: any other type adds 100, and the nested kept records,
  // if listed as top-level, would make it 4.
  for (const RecordNode& r : some.TopLevel()) top += r.type == kKept ? 1 : 100;
  EXPECT_EQ(top, 2u);
}

// No bytes at all is a valid stream, unlike a single byte, which is refused as a cut header.
TEST(Records, EmptyStreamHoldsNoRecords) { EXPECT_TRUE(ParseRecords({}, StreamKind::QESession).empty()); }

}  // namespace
}  // namespace oskaran::rpt
