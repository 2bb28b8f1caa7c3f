// The reference scanner and the recorder, over the cases that shape keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audit/report_record.h"
#include "audit/references.h"

namespace oskaran::audit {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

Parts calls;

void Capture(std::string_view table, std::string_view field) {
  calls.emplace_back(std::string(table), std::string(field));
  pRecordReference(table, field);
}

struct Recorded {
  std::vector<std::string> keys;
  std::vector<std::string> contexts;
};

Recorded ListOf(audit::ReportRecord& record) {
  Recorded out;
  for (const FieldReference* r = lists::ListFirst(record.ReferencedFieldList); r;
       r = lists::ListNext(record.ReferencedFieldList)) {
    out.keys.emplace_back(r->key);
    out.contexts.emplace_back(r->context);
  }
  return out;
}

// Scans each text in turn into one fresh report, with context "ctx<n>" (or
// the one given) for the n-th text. Through Capture, the recorder gets each
// reference on its own; given pRecordReference itself, the scanner hands
// them over a few at a time. Both must record the same.
Recorded ScanInto(const std::vector<std::string>& texts, Recorder recorder = Capture,
                  const std::vector<std::string>& contexts = {}) {
  audit::ReportRecord record;
  audit::CurrentReport = &record;
  calls.clear();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ReferenceContext = i < contexts.size() ? contexts[i] : "ctx" + std::to_string(i + 1);
    pScanReferences(texts[i], recorder);
  }
  ReferenceContext = "changed after the scan";
  Recorded out = ListOf(record);
  audit::CurrentReport = nullptr;
  ReferenceContext.clear();
  return out;
}

void ExpectBothPathsRecord(const std::vector<std::string>& texts, const std::vector<std::string>& contexts = {}) {
  const Recorded single = ScanInto(texts, Capture, contexts);
  const Recorded batched = ScanInto(texts, pRecordReference, contexts);
  EXPECT_EQ(batched.keys, single.keys);
  EXPECT_EQ(batched.contexts, single.contexts);
}

TEST(ReferenceScanner, CasesOfTheFormulaLanguage) {
  struct Case {
    std::vector<std::string> texts;
    Parts parts;
    std::vector<std::string> keys;
  };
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
    ExpectBothPathsRecord(c.texts);
  }
}

TEST(ReferenceRecorder, BatchesRecordWhatSingleReferencesRecord) {
  // Runs longer than a batch, repeats across batches, formulas, linked
  // parameters, and keys too long to be batched, between short ones.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "{T.F" + std::to_string(i % 37) + "} {@x} {?Pm-a.b} ";
  const std::string longTable(3000, 'L');
  std::string mixed;
  for (int i = 0; i < 40; ++i)
    mixed += "{t.f" + std::to_string(i) + "}" + (i % 7 == 0 ? "{" + longTable + std::to_string(i) + ".x}" : "");
  ExpectBothPathsRecord({many, mixed, many + mixed});
  const Recorded r = ScanInto({many, mixed}, pRecordReference);
  // The second text's "{t.fN}" are the first's up to N = 36.
  ASSERT_EQ(r.keys.size(), 37u + 6u + 3u);
  EXPECT_EQ(r.keys[36], "T.F36");
  EXPECT_EQ(r.keys[37], longTable + "0.X");
  EXPECT_EQ(r.keys[42], longTable + "35.X");
  EXPECT_EQ(r.keys[45], "T.F39");
  EXPECT_EQ(r.contexts[36], "ctx1");
  EXPECT_EQ(r.contexts[37], "ctx2");
}

TEST(ReferenceRecorder, EveryReferenceKeepsItsOwnLabel) {
  // One stored copy serves a run of references of one label; a label met
  // again after another is stored again. A long label has a block of its
  // own. Each must still read right once the labels have moved on.
  const std::string longLabel(20000, 'n');
  const std::vector<std::string> contexts = {"a", "a", "b", longLabel, "a", "", longLabel + "x", "b"};
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < contexts.size(); ++i)
    texts.push_back("{T.F" + std::to_string(i) + "} {T.G" + std::to_string(i) + "} {T.F0}");
  for (Recorder recorder : {Recorder(Capture), Recorder(pRecordReference)}) {
    const Recorded r = ScanInto(texts, recorder, contexts);
    ASSERT_EQ(r.contexts.size(), 2 * contexts.size());
    for (std::size_t i = 0; i < contexts.size(); ++i) {
      EXPECT_EQ(r.keys[2 * i], "T.F" + std::to_string(i));
      EXPECT_EQ(r.contexts[2 * i], contexts[i]) << i;
      EXPECT_EQ(r.contexts[2 * i + 1], contexts[i]) << i;
    }
  }
}

TEST(ReferenceRecorder, ClearingTheListsClearsWhatIsKeptBesideThem) {
  audit::ReportRecord record;
  audit::CurrentReport = &record;
  ReferenceContext = "label";
  pScanReferences("{a.b} {c.d}", pRecordReference);
  pScanReferences("{x.y}", Capture);
  ASSERT_EQ(record.ReferencedFieldList.elements.size(), 3u);
  audit::ClearReportLists(record);
  EXPECT_TRUE(record.ReferencedFieldList.elements.empty());
  EXPECT_EQ(record.recordedKeys.size(), 0u);
  EXPECT_EQ(record.referenceBytes, 0u);
  // The same key and label again: recorded anew, with a label stored anew
  // (a view of the texts cleared would read freed memory).
  pScanReferences("{c.d} {a.b}", pRecordReference);
  ReferenceContext = "other";
  const Recorded r = ListOf(record);
  EXPECT_EQ(r.keys, (std::vector<std::string>{"C.D", "A.B"}));
  EXPECT_EQ(r.contexts, (std::vector<std::string>{"label", "label"}));
  audit::CurrentReport = nullptr;
  ReferenceContext.clear();
}

TEST(ReferenceRecorder, TheBoundCountsWhatIsStored) {
  // A label shared by consecutive references is stored, and counted, once;
  // every new label counts whole.
  for (Recorder recorder : {Recorder(Capture), Recorder(pRecordReference)}) {
    audit::ReportRecord record;
    audit::CurrentReport = &record;
    ReferenceContext.assign(kMaxReferenceBytes / 4 - 8, 'c');
    pScanReferences("{a.b} {a.b} {c.d} {e.f} {g.h} {i.j}", recorder);
    EXPECT_EQ(record.ReferencedFieldList.elements.size(), 5u);
    EXPECT_EQ(record.referenceBytes, kMaxReferenceBytes / 4 - 8 + 5 * 3);
    EXPECT_THROW(
        {
          for (char c = 'a'; c <= 'z'; ++c) {
            ReferenceContext.back() = c;  // a new label each time
            pScanReferences(std::string("{n.") + c + "}", recorder);
          }
        },
        TooManyReferences);
    // Three more labels of 2^23 - 8 bytes and their keys fit; the fourth does not.
    EXPECT_EQ(record.ReferencedFieldList.elements.size(), 8u);
    // The next report starts afresh.
    audit::ReportRecord next;
    audit::CurrentReport = &next;
    ReferenceContext = "again";
    pScanReferences("{y.z} {a.b}", recorder);
    EXPECT_EQ(ListOf(next).keys, (std::vector<std::string>{"Y.Z", "A.B"}));
    audit::CurrentReport = nullptr;
  }
  ReferenceContext.clear();
}

TEST(ReferenceRecorder, KeepsTheContextOfTheFirstReference) {
  const Recorded r = ScanInto({"{orders.amount}", "{b.c} {ORDERS.Amount}"});
  EXPECT_EQ(r.keys, (std::vector<std::string>{"ORDERS.AMOUNT", "B.C"}));
  EXPECT_EQ(r.contexts, (std::vector<std::string>{"ctx1", "ctx2"}));
}

TEST(ReferenceRecorder, EmptyContextGivesAnEmptyEntryContext) {
  audit::ReportRecord record;
  audit::CurrentReport = &record;
  ReferenceContext.clear();
  pScanReferences("{a.b}", pRecordReference);
  ASSERT_EQ(record.ReferencedFieldList.elements.size(), 1u);
  EXPECT_EQ(record.ReferencedFieldList.elements[0].context, "");
  audit::CurrentReport = nullptr;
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
}  // namespace oskaran::audit
