// The reference scanner and the recorder, over the cases that shape keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audit/report_record.h"
#include "audit/references.h"

// The reference scanner and the recorder, over the cases that shape keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audit/references.h"

namespace oskaran::audit {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

struct Recorded {
  std::vector<std::string> keys;
  std::vector<std::string> contexts;  // the names of the contexts
};

Recorded ListOf(References& references) {
  Recorded out;
  references.ForEach([&](const FieldReference& r) {
    out.keys.emplace_back(r.key);
    out.contexts.emplace_back(DecodeContext(r.context).name);
  });
  return out;
}

// How a text reaches the recorder: one reference at a time, as the scanner
// gives them, or whole, which the recorder takes a few at a time. Both
// must record the same.
enum class Path { kSingle, kBatched };

// The scanner's calls in the last ScanInto.
Parts calls;

void Scan(ReferenceRecorder& recorder, const Context& context, std::string_view text, Path path) {
  if (path == Path::kBatched) {
    recorder.Formula(context, text);
    return;
  }
  pScanReferences(text, [&](std::string_view table, std::string_view field) {
    calls.emplace_back(std::string(table), std::string(field));
    recorder.pRecordReference(context, table, field);
  });
}

Context Named(const std::string& name) { return {Source::kNamedFormula, name, {}}; }

// Scans each text in turn into one fresh report, with context "ctx<n>" (or
// the one given) for the n-th text.
Recorded ScanInto(const std::vector<std::string>& texts, Path path = Path::kSingle,
                  const std::vector<std::string>& contexts = {}) {
  References references;
  ReferenceRecorder recorder(references);
  calls.clear();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = i < contexts.size() ? contexts[i] : "ctx" + std::to_string(i + 1);
    Scan(recorder, Named(name), texts[i], path);
  }
  return ListOf(references);
}

void ExpectBothPathsRecord(const std::vector<std::string>& texts, const std::vector<std::string>& contexts = {}) {
  const Recorded single = ScanInto(texts, Path::kSingle, contexts);
  const Recorded batched = ScanInto(texts, Path::kBatched, contexts);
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
  const Recorded r = ScanInto({many, mixed}, Path::kBatched);
  // The second text's "{t.fN}" are the first's up to N = 36.
  ASSERT_EQ(r.keys.size(), 37u + 6u + 3u);
  EXPECT_EQ(r.keys[36], "T.F36");
  EXPECT_EQ(r.keys[37], longTable + "0.X");
  EXPECT_EQ(r.keys[42], longTable + "35.X");
  EXPECT_EQ(r.keys[45], "T.F39");
  EXPECT_EQ(r.contexts[36], "ctx1");
  EXPECT_EQ(r.contexts[37], "ctx2");
}

TEST(ReferenceRecorder, EveryReferenceKeepsItsOwnContext) {
  // One stored copy serves a run of references of one context; a context
  // met again after another is stored again. A long one has a block of its
  // own. Each must still read right once the contexts have moved on.
  const std::string longName(20000, 'n');
  const std::vector<std::string> contexts = {"a", "a", "b", longName, "a", "", longName + "x", "b"};
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < contexts.size(); ++i)
    texts.push_back("{T.F" + std::to_string(i) + "} {T.G" + std::to_string(i) + "} {T.F0}");
  for (Path path : {Path::kSingle, Path::kBatched}) {
    const Recorded r = ScanInto(texts, path, contexts);
    ASSERT_EQ(r.contexts.size(), 2 * contexts.size());
    for (std::size_t i = 0; i < contexts.size(); ++i) {
      EXPECT_EQ(r.keys[2 * i], "T.F" + std::to_string(i));
      EXPECT_EQ(r.contexts[2 * i], contexts[i]) << i;
      EXPECT_EQ(r.contexts[2 * i + 1], contexts[i]) << i;
    }
  }
}

TEST(ReferenceRecorder, ContextsReadBackWhole) {
  const Context cases[] = {
      {Source::kRecordSelection, {}, {}},
      {Source::kObjectCondition, "Montant\xC3\xA9", "EnableSuppress"},
      {Source::kSubreportLink, std::string_view("a\0b", 3), {}},
      {Source::kAreaCondition, {}, "Color"},
  };
  for (const Context& context : cases) {
    std::string encoded;
    EncodeContext(context, encoded);
    EXPECT_EQ(DecodeContext(encoded), context);
  }
}

TEST(ReferenceRecorder, ClearingTheListClearsWhatIsKeptBesideIt) {
  References references;
  ReferenceRecorder recorder(references);
  recorder.Formula(Named("label"), "{a.b} {c.d}");
  Scan(recorder, Named("label"), "{x.y}", Path::kSingle);
  ASSERT_EQ(references.size(), 3u);
  references.Clear();
  EXPECT_TRUE(references.empty());
  EXPECT_EQ(references.keyCount(), 0u);
  EXPECT_EQ(references.storedBytes(), 0u);
  // The same key and context again: recorded anew, with a context stored
  // anew (a view of the texts cleared would read freed memory).
  recorder.Formula(Named("label"), "{c.d} {a.b}");
  const Recorded r = ListOf(references);
  EXPECT_EQ(r.keys, (std::vector<std::string>{"C.D", "A.B"}));
  EXPECT_EQ(r.contexts, (std::vector<std::string>{"label", "label"}));
}

TEST(ReferenceRecorder, TheBoundCountsWhatIsStored) {
  // A context shared by consecutive references is stored, and counted,
  // once; every new context counts whole, as it is stored (a source byte
  // and a 4-byte size before the name).
  constexpr std::size_t kStoredContext = kMaxReferenceBytes / 4 - 8;
  for (Path path : {Path::kSingle, Path::kBatched}) {
    References references;
    ReferenceRecorder recorder(references);
    std::string name(kStoredContext - 5, 'c');
    Scan(recorder, Named(name), "{a.b} {a.b} {c.d} {e.f} {g.h} {i.j}", path);
    EXPECT_EQ(references.size(), 5u);
    EXPECT_EQ(references.storedBytes(), kStoredContext + 5 * 3);
    EXPECT_THROW(
        {
          for (char c = 'a'; c <= 'z'; ++c) {
            name.back() = c;  // a new context each time
            Scan(recorder, Named(name), std::string("{n.") + c + "}", path);
          }
        },
        TooManyReferences);
    // Three more contexts of 2^23 - 8 bytes and their keys fit; the fourth does not.
    EXPECT_EQ(references.size(), 8u);
    // The next report starts afresh.
    References next;
    ReferenceRecorder nextRecorder(next);
    Scan(nextRecorder, Named("again"), "{y.z} {a.b}", path);
    EXPECT_EQ(ListOf(next).keys, (std::vector<std::string>{"Y.Z", "A.B"}));
  }
}

TEST(ReferenceRecorder, KeepsTheContextOfTheFirstReference) {
  const Recorded r = ScanInto({"{orders.amount}", "{b.c} {ORDERS.Amount}"});
  EXPECT_EQ(r.keys, (std::vector<std::string>{"ORDERS.AMOUNT", "B.C"}));
  EXPECT_EQ(r.contexts, (std::vector<std::string>{"ctx1", "ctx2"}));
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

namespace oskaran::audit {
namespace {

TEST(ReferenceRecorder, EveryContextOfAKeyIsKeptOnceWhenAsked) {
  References references;
  references.KeepEveryContext();
  ReferenceRecorder recorder(references);
  recorder.Formula(Named("f"), "{a.b} {a.b} {c.d}");
  recorder.Formula(Named("g"), "{c.d} {a.b}");
  recorder.Formula(Named("f"), "{a.b}");  // known already
  recorder.Formula({Source::kObjectCondition, "o", "Color"}, "{a.b}");
  recorder.Formula(Named("g"), "{c.d} {a.b}");  // known, before the last
  ASSERT_EQ(references.size(), 2u);
  auto names = [&](std::size_t i) {
    std::vector<std::string> out = {std::string(DecodeContext(references.at(i).context).name)};
    references.ForEachOtherContext(i, [&](const util::StoredText& other) {
      const Context context = DecodeContext(other);
      out.emplace_back(std::string(context.name) + (context.condition.empty() ? "" : "[") +
                       std::string(context.condition));
    });
    return out;
  };
  EXPECT_EQ(names(0), (std::vector<std::string>{"f", "g", "o[Color"}));
  EXPECT_EQ(names(1), (std::vector<std::string>{"f", "g"}));
  // Not kept by default.
  References plain;
  ReferenceRecorder plainRecorder(plain);
  plainRecorder.Formula(Named("f"), "{a.b}");
  plainRecorder.Formula(Named("g"), "{a.b}");
  bool any = false;
  plain.ForEachOtherContext(0, [&](const util::StoredText&) { any = true; });
  EXPECT_FALSE(any);
}

}  // namespace
}  // namespace oskaran::audit
