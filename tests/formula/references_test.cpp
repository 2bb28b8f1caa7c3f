// The reference scanner and the recorder, over the cases that shape keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/report_record.h"
#include "formula/references.h"

namespace oskaran::formula {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Capture has no state of its own, so the parts it is given are kept here. ScanInto empties the
// list at its start, not its end, so a test can read the calls of the latest scan.
Parts calls;

// Stands between scanner and recorder: it notes the parts as the scanner cut them, then passes
// them on, so one scan shows both the raw parts and the keys made from them.
void Capture(std::string_view table, std::string_view field) {
  calls.emplace_back(std::string(table), std::string(field));
  pRecordReference(table, field);
}

// The two lists run in parallel: contexts[i] belongs to keys[i].
struct Recorded {
  std::vector<std::string> keys;
  std::vector<std::string> contexts;
};

// Scans each text in turn into one fresh report, with context "ctx<n>" for
// the n-th text.
Recorded ScanInto(const std::vector<std::string>& texts) {
  // The recorder is given only a table and a field and finds its report through CurrentReport, so
  // the pointer must be set before the scan. It is cleared before this local record goes out of
  // scope.
  check::ReportRecord record;
  check::CurrentReport = &record;
  calls.clear();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ReferenceContext = "ctx" + std::to_string(i + 1);
    pScanReferences(texts[i], Capture);
  }
  Recorded out;
  // ListNext takes the list, not the entry, so the position is not held in r. Keys and contexts
  // are copied out because the record ends with this function.
  for (const FieldReference* r = lists::ListFirst(record.ReferencedFieldList); r;
       r = lists::ListNext(record.ReferencedFieldList)) {
    out.keys.emplace_back(r->key);
    out.contexts.emplace_back(r->context);
  }
  check::CurrentReport = nullptr;
  ReferenceContext.clear();
  return out;
}

TEST(ReferenceScanner, CasesOfTheFormulaLanguage) {
  // parts is what the scanner hands on and keys is what the recorder keeps. Keys can be fewer,
  // since repeats merge and a table starting with '@' is handed on but not recorded.
  struct Case {
    std::vector<std::string> texts;
    Parts parts;
    std::vector<std::string> keys;
  };
  // The first dot splits a reference, so {Orders.Ship.Via} gives Orders and Ship.Via, and braces
  // without a dot give nothing. The search resumes just after an opening brace, not after the
  // closing one: {a.{b.c}} gives "a" with "{b.c", then "b" with "c". Quotes and comment marks have
  // no meaning to it. In keys, only ASCII letters are raised, so \xE9 and \xC9 stay apart, and the
  // tables _data and _data_ttx, in any case, both become _data, while _datax does not.
  const std::vector<Case> cases = {
      {{"{Orders.Amount} > 100"}, {{"Orders", "Amount"}}, {"ORDERS.AMOUNT"}},
      {{"{_DATA_TTX.code}"}, {{"_DATA_TTX", "code"}}, {"_data.CODE"}},
      {{"{_Data.code}"}, {{"_Data", "code"}}, {"_data.CODE"}},
      {{"{Orders.Ship.Via}"}, {{"Orders", "Ship.Via"}}, {"ORDERS.SHIP.VIA"}},
      {{"{.x}"}, {{"", "x"}}, {".X"}},
      {{"{a.}"}, {{"a", ""}}, {"A."}},
      {{"{} and {abc}"}, {}, {}},
      {{"{?Pm-Orders.Amount} and {?pm-orders.amount}"}, {}, {}},
      {{"{?Region.Code}"}, {{"?Region", "Code"}}, {"?REGION.CODE"}},
      {{"{@Total}"}, {}, {}},
      {{"{@Sub.Total}"}, {{"@Sub", "Total"}}, {}},
      {{"{a.{b.c}}"}, {{"a", "{b.c"}, {"b", "c"}}, {"A.{B.C", "B.C"}},
      {{"{a {b.c}"}, {{"a {b", "c"}, {"b", "c"}}, {"A {B.C", "B.C"}},
      {{"if x then {Orders.Amount"}, {}, {}},
      {{"{orders.amount}", "{ORDERS.Amount}"}, {{"orders", "amount"}, {"ORDERS", "Amount"}}, {"ORDERS.AMOUNT"}},
      {{"{Cl\xE9.x}", "{CL\xC9.x}"}, {{"Cl\xE9", "x"}, {"CL\xC9", "x"}}, {"CL\xE9.X", "CL\xC9.X"}},
      {{"{ Orders . Amount }"}, {{" Orders ", " Amount "}}, {" ORDERS . AMOUNT "}},
      {{""}, {}, {}},
      {{"\"{\" + {T.F} // {x.y"}, {{"\" + {T", "F"}, {"T", "F"}}, {"\" + {T.F", "T.F"}},
      {{"{_data_ttx.a} {_DATA.A} {_datax.a}"}, {{"_data_ttx", "a"}, {"_DATA", "A"}, {"_datax", "a"}},
       {"_data.A", "_DATAX.A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    const Recorded r = ScanInto(c.texts);
    EXPECT_EQ(calls, c.parts);
    EXPECT_EQ(r.keys, c.keys);
  }
}

TEST(ReferenceRecorder, KeepsTheContextOfTheFirstReference) {
  // The second text brings one new key and one repeat. The repeat, met under ctx2, neither adds an
  // entry nor replaces ctx1.
  const Recorded r = ScanInto({"{orders.amount}", "{b.c} {ORDERS.Amount}"});
  EXPECT_EQ(r.keys, (std::vector<std::string>{"ORDERS.AMOUNT", "B.C"}));
  EXPECT_EQ(r.contexts, (std::vector<std::string>{"ctx1", "ctx2"}));
}

TEST(ReferenceRecorder, EmptyContextGivesAnEmptyEntryContext) {
  check::ReportRecord record;
  check::CurrentReport = &record;
  ReferenceContext.clear();
  pScanReferences("{a.b}", pRecordReference);
  ASSERT_EQ(record.ReferencedFieldList.elements.size(), 1u);
  EXPECT_EQ(record.ReferencedFieldList.elements[0].context, "");
  check::CurrentReport = nullptr;
}

TEST(ReferenceScanner, LongAndBraceHeavyTextsStayWhole) {
  // A key longer than any fixed field is kept whole, so two keys that differ
  // only at their end stay two keys.
  const std::string table(300, 'T');
  const Recorded r = ScanInto({"{" + table + ".a} {" + table + ".b}"});
  EXPECT_EQ(r.keys, (std::vector<std::string>{table + ".A", table + ".B"}));

  // Many opening braces and no closing one: nothing to record, and no
  // quadratic search.
  EXPECT_TRUE(ScanInto({std::string(2'000'000, '{')}).keys.empty());
}

}  // namespace
}  // namespace oskaran::formula
