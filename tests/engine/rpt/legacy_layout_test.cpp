// Report files of versions 7 and 8 (plain Contents, tables in Database
// (TLV)) built with the tests' writer: what the reader takes from them, and
// a table of damaged ones, each refused with its kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/rpt/code_page.h"
#include "engine/rpt/rpt_reader.h"
#include "expect_error.h"
#include "report_builder.h"

namespace oskaran::testing {
namespace {

using namespace rpt_build;
using engine::ErrorKind;

Record PlainRoot(std::uint16_t version) {
  return MakeRecord(record::kReportRoot, FieldWriter().U16(version).U16(0).U8(0).I16(0).String("").bytes());
}

// A used field as versions 7 and 8 store it: its clear name after 0x1008.
Record PlainUsedField(const std::string& clearName, const std::string& column) {
  Bytes name(clearName.begin(), clearName.end());
  name.push_back(0);
  const auto length = static_cast<std::uint16_t>(name.size());
  return MakeRecord(record::kUsedField, FieldWriter().U16(record::kClearFieldName).U16(length).Raw(name).bytes(),
                    {MakeRecord(record::kFieldName, {}, {Named(column)})});
}

// Orders (Id, Amount): a field object on source, Amount in a named
// formula; lengths of every width; a draft selection among the field
// manager's definitions, the one in force after them.
Records PlainContents(std::uint16_t version = 8, const FieldRef& source = DatabaseRef("Orders.Id", 0),
                      Records wrappers = {}) {
  Records c;
  c.push_back(PlainRoot(version));
  c.push_back(PlainUsedField("Orders.Id", "Id"));
  c.back().flags = 0x78;  // a 1-byte length
  c.push_back(PlainUsedField("dbo.Orders.Amount", "Amount"));
  c.back().children.at(0).flags = 0xB8;  // a 2-byte length, nested
  c.push_back(MakeRecord(record::kFieldManager, FieldWriter().U16(0).bytes()));
  c.push_back(Formula("Record_Selection", "{Orders.Amount} > 1", rpt::formula_kind::kRecordSelection));
  c.push_back(Formula("Total", "Sum ({dbo.Orders.Amount})"));
  c.back().flags = 0xB8;
  c.push_back(MakeRecord(record::kFieldManagerEnd));
  c.push_back(Formula("", "{Orders.Id} > 5", rpt::formula_kind::kRecordSelection));
  Records details;
  Append(details, Area("", 1, Section(record::kDetailBand, "", 1, FieldObject("", source, std::move(wrappers)))));
  Append(c, Bracket(record::kDetailAreas, std::move(details)));
  return c;
}

// "dbo.Orders" is an alias with a dot: the longest alias that a name
// begins with wins.
std::vector<TlvTableSpec> Tables() { return {{"Orders", {"Amount", "Id"}}, {"dbo.Orders", {"Amount"}}}; }

Bytes PlainFile(const Bytes& contents, const Bytes& tlv = DatabaseTlvStream(Tables())) {
  return WriteCompoundFile(
      {{rpt::compound::kContents, false, contents, {}}, {rpt::compound::kDatabaseTlv, false, tlv, {}}});
}
Bytes PlainFile(const Records& contents, const Bytes& tlv = DatabaseTlvStream(Tables())) {
  return BuildPlainReportFile(contents, tlv);
}

std::shared_ptr<const model::Report> Load(const Bytes& file) { return rpt::LoadReportBytes(file, "old.rpt"); }

const model::ReportObject& FirstObject(const model::Report& report) {
  return report.areas.at(0).sections.at(0).objects.at(0);
}

TEST(LegacyLayout, VersionsSevenAndEightReadIntoTheModel) {
  for (std::uint16_t version : {std::uint16_t{7}, std::uint16_t{8}}) {
    SCOPED_TRACE(version);
    const auto report = Load(PlainFile(PlainContents(version)));
    EXPECT_EQ(report->recordSelectionFormula, "{Orders.Id} > 5");
    ASSERT_EQ(report->formulaFields.size(), 1u);
    EXPECT_EQ(report->formulaFields[0].name, "Total");
    EXPECT_EQ(FirstObject(*report).field.name, "{Orders.Id}");
    EXPECT_EQ(FirstObject(*report).field.tableName, "Orders");
  }
}

// A font colour wrapper stores 6 slots in version 8, one in version 7.
Records FontSlots(std::size_t count) { return {Wrapper(wrapper::kFontColor, std::vector<FieldRef>(count))}; }

TEST(LegacyLayout, AWrapperStoresTheSlotsOfItsVersion) {
  EXPECT_NO_THROW(Load(PlainFile(PlainContents(8, DatabaseRef("Orders.Id", 0), FontSlots(6)))));
  EXPECT_NO_THROW(Load(PlainFile(PlainContents(7, DatabaseRef("Orders.Id", 0), FontSlots(1)))));
}

TEST(LegacyLayout, ALongerAliasWithADotTakesItsField) {
  const auto report = Load(PlainFile(PlainContents(8, DatabaseRef("dbo.Orders.Amount", 1))));
  EXPECT_EQ(FirstObject(*report).field.tableName, "dbo.Orders");
  EXPECT_EQ(FirstObject(*report).field.fieldName, "Amount");
}

struct Damaged {
  const char* name;
  Bytes file;
  ErrorKind kind;
  const char* says;
};

TEST(LegacyLayout, EachDamagedFileIsRefusedWithItsKind) {
  const Bytes good = PlainFile(PlainContents());
  const Bytes contents = EncodeRecords(PlainContents());
  // The root's header: its flag, type, schema, then a 4-byte length.
  const std::size_t rootEnd = 8 + (std::size_t{contents[4]} << 24 | std::size_t{contents[5]} << 16 |
                                   std::size_t{contents[6]} << 8 | contents[7]);
  Bytes flipped = contents;
  flipped[rootEnd] = 0x04;  // the next record's flag
  Bytes lying = contents;
  lying[4] = 0x7F;  // the root's length
  Bytes overrun = DatabaseTlvStream(Tables());
  for (std::uint8_t b : {0x11, 0x20, 0x40, 0x00, 0x41}) overrun.push_back(b);  // 0x40 bytes stated, 1 there
  Bytes miscounted = DatabaseTlvStream(Tables());
  for (std::size_t at = 0; at + 4 < miscounted.size(); at += 4u + (miscounted[at + 2] | miscounted[at + 3] << 8))
    if (miscounted[at] == 0x07 && miscounted[at + 1] == 0x20) ++miscounted[at + 4];
  Bytes serialised = {0x01, 0x05, 0x05, 0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x12, 0};
  for (char c : std::string("RDReportDefinition")) serialised.push_back(static_cast<std::uint8_t>(c));

  const std::vector<Damaged> cases = {
      {"cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2 + 100)),
       ErrorKind::kTruncated, ""},
      {"flipped flag", PlainFile(flipped), ErrorKind::kUnknownHeader, "unknown record header"},
      {"lying length", PlainFile(lying), ErrorKind::kTruncated, "overruns the stream"},
      {"TLV overruns", PlainFile(PlainContents(), overrun), ErrorKind::kTruncated, "Database (TLV): an entry overruns"},
      {"TLV miscounted", PlainFile(PlainContents(), miscounted), ErrorKind::kCountMismatch, "states 3 columns"},
      {"no table", PlainFile(PlainContents(), DatabaseTlvStream({{"Orders", {"Amount", "Id"}}})),
       ErrorKind::kUnresolvedReference, "dbo.Orders.Amount names no database table"},
      {"unknown version", PlainFile(PlainContents(6)), ErrorKind::kUnsupportedFormat, "format version 6"},
      {"slots past the version's", PlainFile(PlainContents(7, DatabaseRef("Orders.Id", 0), FontSlots(2))),
       ErrorKind::kMalformed, "holds 2 slots, more than version 7 stores"},
      {"serialised", WriteCompoundFile({{rpt::compound::kContents, false, serialised, {}}}),
       ErrorKind::kUnsupportedFormat, "serialised RDReportDefinition layout"},
      {"no Database (TLV)", WriteCompoundFile({{rpt::compound::kContents, false, contents, {}}}),
       ErrorKind::kMalformed, "no Database (TLV) stream"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsWith([&] { Load(c.file); }, c.kind, c.says));
  }
}

// A header without a length is a child only as the closer of the child
// before it: the bytes 38 00 07 00 after a name "m8" stay the name's.
TEST(LegacyLayout, ALengthlessHeaderIsAChildOnlyAsACloser) {
  Record named = Named("m8");
  named.body = FieldWriter().String("m8").Narrow(7).U16(0).bytes();
  Record opener = MakeRecord(record::kLateChild, FieldWriter().U16(1).bytes());
  opener.flags = 0x79;  // a 1-byte length, type bit 8
  Record closer = MakeRecord(CloserOf(record::kLateChild));
  const Records top = {MakeRecord(record::kArea, FieldWriter().U32(0).bytes(), {named, opener, closer})};
  const Bytes stream = EncodeRecords(top);
  const std::vector<Record> read = rpt::ParseRecords(stream, rpt::StreamKind::PlainContents);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].children.size(), 3u);
  EXPECT_TRUE(read[0].children[0].children.empty());
  EXPECT_EQ(read[0].children[0].body, named.body);
  EXPECT_EQ(read[0].children[2].type, CloserOf(record::kLateChild));
  EXPECT_EQ(EncodeRecords(read), stream);
}

// The unmasked variant: flags with the mask bit clear, values in the clear.
TEST(LegacyLayout, UnmaskedRecordsAreFoundByTheirOwnFlags) {
  Record name = MakeRecord(record::kName, FieldWriter().String("Total").bytes());
  name.flags = 0xD0;
  name.hasSchema = false;
  Record body = MakeRecord(record::kFormulaBody, FieldWriter().U16(0).String("1").Narrow(0).bytes(), {name});
  body.flags = 0xF0;
  Record top = MakeRecord(record::kFormula, FieldWriter().U32(0).bytes(), {body});
  top.flags = 0xD0;
  top.hasSchema = false;
  const Bytes stream = EncodeRecords(std::vector<Record>{top});
  EXPECT_NE(std::search(stream.begin(), stream.end(), std::begin("Total"), std::end("Total") - 1), stream.end());
  const std::vector<Record> read = rpt::ParseRecords(stream, rpt::StreamKind::UnmaskedContents);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].children.size(), 1u);
  ASSERT_EQ(read[0].children[0].children.size(), 1u);
  EXPECT_EQ(read[0].children[0].children[0].body, name.body);
  EXPECT_TRUE(FailsWith([&] { rpt::ParseRecords(stream, rpt::StreamKind::Contents); }, ErrorKind::kUnknownHeader));
}

TEST(LegacyLayout, EightBitTextsTakeTheirCodePage) {
  EXPECT_EQ(rpt::EightBitToUtf8("\xA1\xD2", 874), "\u0E01\u0E32");
  EXPECT_EQ(rpt::EightBitToUtf8("\xC0\xFF\xA8", 1251), "\u0410\u044F\u0401");
  EXPECT_EQ(rpt::EightBitToUtf8("N\xE9", 1252), "N\u00E9");
  EXPECT_EQ(rpt::EightBitToUtf8("Id", 0), "Id");
  EXPECT_TRUE(FailsWith([] { rpt::EightBitToUtf8("\xE9", 0); }, ErrorKind::kUnsupportedFormat, "code page 0"));
  EXPECT_TRUE(FailsWith([] { rpt::EightBitToUtf8("\xDB", 874); }, ErrorKind::kUnsupportedFormat, "0xDB"));
}

}  // namespace
}  // namespace oskaran::testing
