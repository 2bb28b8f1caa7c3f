// The reference scanner finds the database fields written in braces in a
// formula text, {TABLE.FIELD}; the recorder keeps each field once per
// report, under the key by which placed and referenced fields are
// compared, with the context of the place where it was first met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audit/listener.h"
#include "lists/list_store.h"
#include "util/ascii.h"
#include "util/key_set.h"
#include "util/text_arena.h"

namespace oskaran::audit {

// What one report's references may store in all, keys and contexts (a
// context shared by consecutive references is stored once). Only a built
// text reaches it (a formula of thousands of nested braces starts a
// reference at each); the report is then refused whole rather than let
// memory grow without bound or drop references unseen.
inline constexpr std::size_t kMaxReferenceBytes = std::size_t{32} << 20;

// Thrown by the recorder past kMaxReferenceBytes. The guards that absorb
// engine failures let it through, so that the file ends with error 4.
struct TooManyReferences : std::runtime_error {
  TooManyReferences() : std::runtime_error("the report's references exceed their limit") {}
};

// "_data.FIELD" for the tables _data and _data_ttx (any case), otherwise
// "TABLE.FIELD"; only the letters a to z are upper-cased. Keys are kept
// whole, however long: a cut key could make two different fields compare
// equal.
std::string MakeFieldKey(std::string_view tablePart, std::string_view fieldPart);
void AppendFieldKey(std::string& key, std::string_view tablePart, std::string_view fieldPart);

// Calls record(tablePart, fieldPart) once per reference, in the order of
// the opening braces. An opening brace inside another pair starts a
// reference of its own; a text after an unclosed brace holds none;
// "{?Pm-...}" (a linked subreport parameter) is passed over.
template <class Record>
void pScanReferences(std::string_view text, Record&& record);

// One referenced field of a report: its key and the context it was first
// met in, both kept by the report's References.
struct FieldReference {
  util::StoredText key;
  util::StoredText context;  // as EncodeContext wrote it
};

// The context as FieldReference keeps it, and back.
void EncodeContext(const Context& context, std::string& out);
Context DecodeContext(std::string_view encoded);

// The referenced fields of one report, each key once, in the order they
// were first met, with the context of the first reference; and, when kept,
// every other context each key is met in. The keys are kept in order and
// their first contexts as runs, each context once for the consecutive keys
// first met under it: a key costs its bytes and one pointer.
class References {
 public:
  // Every context of each key is kept from now on (until Clear).
  void KeepEveryContext() { everyContext_ = true; }
  // The references that follow come from one more text, all under one
  // context: a key met again in it has that context already.
  void BeginText() { ++text_; }
  // Records key (of util::KeySet::Hash) with context unless it is there
  // already. Throws TooManyReferences past kMaxReferenceBytes.
  void Record(std::string_view key, std::uint32_t hash, const Context& context);
  // Calls f(const util::StoredText&) for the contexts of the key at index
  // after its first, each once, in the order met; none unless kept.
  template <class F>
  void ForEachOtherContext(std::size_t index, F&& f) const {
    if (index >= keyOthers_.size()) return;
    for (std::uint32_t o = keyOthers_[index].first; o != kNoOther; o = others_[o].next) f(others_[o].context);
  }
  void Prefetch(std::uint32_t hash) const { keys_.prefetch(hash); }

  // The reference at index (below size()), read from what is kept.
  FieldReference at(std::size_t index) const;
  // Calls f(const FieldReference&) for every reference, in order.
  template <class F>
  void ForEach(F&& f) const;
  std::size_t size() const { return list_.elements.size(); }
  bool empty() const { return lists::ListIsEmpty(list_); }
  // The keys looked up, and the bytes stored against kMaxReferenceBytes.
  std::size_t keyCount() const { return keys_.size(); }
  std::size_t storedBytes() const { return bytes_; }
  // Gives back what only recording needs (the key lookups): the
  // references read on as they are, and no more may be recorded.
  void DropLookups() {
    keys_.clear();
  }
  // Empties the list and gives back what it held.
  void Clear();

 private:
  void RecordOtherContext(std::size_t index, const Context& context);
  void EncodeTextContext(const Context& context);

  lists::ListHeader<util::StoredText> list_;  // the keys, in the order first met
  // The first contexts: runFirst_[r] is the index of the first key of run
  // r, which ends where the next begins; runContext_[r] is its context.
  std::vector<std::uint32_t> runFirst_;
  std::vector<util::StoredText> runContext_;
  util::KeySet keys_;
  util::TextArena texts_;  // the keys' and contexts' bytes
  util::StoredText last_;  // the context stored last, which the next reference of that context shares
  bool lastIsRun_ = false;  // whether last_ is the context of the last run
  std::string encoded_;    // the context being recorded, encoded
  std::size_t bytes_ = 0;  // against kMaxReferenceBytes
  bool everyContext_ = false;
  // The contexts met after a key's first, of every key in one list, each
  // key's chained from its first to its last: no allocation per key.
  static constexpr std::uint32_t kNoOther = UINT32_MAX;
  struct OtherContext {
    util::StoredText context;
    std::uint32_t previous = kNoOther;  // the key's, met before
    std::uint32_t next = kNoOther;      // the key's, met after
  };
  struct KeyOthers {
    std::uint32_t lastText = 0;  // the text the key was last met in
    std::uint32_t first = kNoOther;
    std::uint32_t last = kNoOther;
  };
  std::vector<OtherContext> others_;
  std::vector<KeyOthers> keyOthers_;  // by key index
  std::uint32_t text_ = 0;
};

template <class F>
void References::ForEach(F&& f) const {
  std::size_t run = 0;
  std::size_t index = 0;
  for (const util::StoredText& key : list_.elements) {
    while (run + 1 < runFirst_.size() && runFirst_[run + 1] <= index) ++run;
    f(FieldReference{key, runContext_[run]});
    ++index;
  }
}

// Where a formula text is handed: the sweep gives each text with its
// context.
class FormulaSink {
 public:
  virtual void Formula(const Context& context, std::string_view text) = 0;

 protected:
  ~FormulaSink() = default;
};

// Scans each text handed to it and records its references into one
// report's References. It hands them over a few at a time: once a report's
// keys outgrow the cache, each lookup waits on memory, and the slots of the
// next few keys are fetched together.
class ReferenceRecorder final : public FormulaSink {
 public:
  explicit ReferenceRecorder(References& into) : into_(into) {}

  void Formula(const Context& context, std::string_view text) override;
  // One reference, as the scanner gives it; one whose table part begins
  // with "@" (a formula) is not a field and is not recorded.
  void pRecordReference(const Context& context, std::string_view tablePart, std::string_view fieldPart);

 private:
  References& into_;
  std::string key_;  // built where the last one was, so a known reference costs no allocation
};

template <class Record>
void pScanReferences(std::string_view text, Record&& record) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t open = text.find('{');
  // The closing brace and the first dot after an opening brace are each
  // the first one after it: kept between passes and sought again only once
  // passed, so that every character is looked at a bounded number of times
  // however the braces nest.
  std::size_t close = 0;
  std::size_t dot = 0;
  bool sought = false;
  while (open != npos) {
    if (!sought || (close != npos && close < open)) close = text.find('}', open);
    if (!sought || (dot != npos && dot <= open)) dot = text.find('.', open + 1);
    sought = true;
    if (close != npos) {
      const std::string_view inner = text.substr(open + 1, close - open - 1);
      const bool linkedParameter = inner.size() >= 4 && util::EqualsIgnoringAsciiCase(inner.substr(0, 4), "?Pm-");
      if (!linkedParameter && dot != npos && dot < close)
        record(text.substr(open + 1, dot - open - 1), text.substr(dot + 1, close - dot - 1));
    }
    open = text.find('{', open + 1);
  }
}

}  // namespace oskaran::audit
