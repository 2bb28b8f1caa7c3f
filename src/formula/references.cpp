#include "formula/references.h"

#include <cstdint>
#include <string>

#include "check/report_record.h"
#include "lists/list_store.h"

namespace oskaran::formula {

std::string ReferenceContext;

void ResetFormulaState() { ReferenceContext.clear(); }

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

void AppendUpper(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(UpperAscii(c));
}

}  // namespace

void AppendFieldKey(std::string& key, std::string_view tablePart, std::string_view fieldPart) {
  if (EqualsIgnoringAsciiCase(tablePart, "_data") || EqualsIgnoringAsciiCase(tablePart, "_data_ttx"))
    key.append("_data");
  else
    AppendUpper(key, tablePart);
  key.push_back('.');
  AppendUpper(key, fieldPart);
}

std::string MakeFieldKey(std::string_view tablePart, std::string_view fieldPart) {
  std::string key;
  key.reserve(tablePart.size() + fieldPart.size() + 6);
  AppendFieldKey(key, tablePart, fieldPart);
  return key;
}

namespace {

// Calls record(tablePart, fieldPart) once per reference, in the order of
// the opening braces.
template <class Record>
void ForEachReference(std::string_view text, Record&& record) {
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
      const bool linkedParameter = inner.size() >= 4 && EqualsIgnoringAsciiCase(inner.substr(0, 4), "?Pm-");
      if (!linkedParameter && dot != npos && dot < close)
        record(text.substr(open + 1, dot - open - 1), text.substr(dot + 1, close - dot - 1));
    }
    open = text.find('{', open + 1);
  }
}

// A key's build buffer longer than this is given back once used.
constexpr std::size_t kKeptKeyBuffer = 4096;

// Only a table part that begins with "@" gives a key that begins with it.
bool NamesAFormula(std::string_view tablePart) { return !tablePart.empty() && tablePart[0] == '@'; }

// Records key, of that hash, unless the report has it already.
void RecordKey(check::ReportRecord& record, std::string_view key, std::uint32_t hash) {
  auto& list = record.ReferencedFieldList;
  const auto keyAt = [&record](std::size_t i) { return check::RecordedKeyAt(record, i); };
  if (!record.recordedKeys.insert(key, hash, list.elements.size(), keyAt)) return;
  // Comparing with the last stored context costs no more than the copy it
  // saves, and a formula's references all come under one label. The bound
  // counts what is stored.
  const bool newContext = record.lastContext != ReferenceContext;
  record.referenceBytes += key.size() + (newContext ? ReferenceContext.size() : 0);
  if (record.referenceBytes > kMaxReferenceBytes) {
    // The key is in the set but will never be in the list.
    record.recordedKeys.clear();
    throw TooManyReferences();
  }
  if (newContext) record.lastContext = record.referenceTexts.Store(ReferenceContext);
  lists::ListAppend(list, FieldReference{record.referenceTexts.Store(key), record.lastContext});
}

// The references of one text, recorded a few at a time: once a report's
// keys outgrow the cache, each lookup waits on memory, and the slots of the
// next few keys are fetched together. A long reference goes alone, so that
// the keys built ahead stay small.
class BatchRecorder {
 public:
  void Add(std::string_view tablePart, std::string_view fieldPart) {
    if (NamesAFormula(tablePart)) return;
    const std::size_t bytes = tablePart.size() + fieldPart.size() + 1;
    if (bytes > kMaxBatchBytes) {
      Flush();
      pRecordReference(tablePart, fieldPart);
      return;
    }
    if (count_ == kMaxBatch || keys_.size() + bytes > kMaxBatchBytes) Flush();
    AppendFieldKey(keys_, tablePart, fieldPart);
    ends_[count_++] = keys_.size();
  }

  void Flush() {
    if (count_ == 0) return;
    check::ReportRecord& record = *check::CurrentReport;
    std::uint32_t hashes[kMaxBatch];
    for (std::size_t i = 0; i < count_; ++i) {
      hashes[i] = check::KeySet::Hash(Key(i));
      record.recordedKeys.prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < count_; ++i) RecordKey(record, Key(i), hashes[i]);
    count_ = 0;
    keys_.clear();
  }

 private:
  static constexpr std::size_t kMaxBatch = 16;
  static constexpr std::size_t kMaxBatchBytes = 1024;

  std::string_view Key(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(keys_).substr(begin, ends_[i] - begin);
  }

  std::string keys_;  // the keys of the batch, end to end
  std::size_t ends_[kMaxBatch] = {};
  std::size_t count_ = 0;
};

BatchRecorder batch;

}  // namespace

void pScanReferences(std::string_view text, Recorder record) {
  // Most of the texts a sweep hands over are empty.
  if (text.empty()) return;
  if (record != pRecordReference) {
    ForEachReference(text, record);
    return;
  }
  // The recorder of this module gets its references in batches; what it
  // records, and where it stops at its bound, stay the same.
  try {
    ForEachReference(text, [](std::string_view table, std::string_view field) { batch.Add(table, field); });
    batch.Flush();
  } catch (...) {
    batch = BatchRecorder();
    throw;
  }
}

void pRecordReference(std::string_view tablePart, std::string_view fieldPart) {
  if (NamesAFormula(tablePart)) return;
  // The key is built where the last one was, so that a reference already
  // recorded costs no allocation.
  static std::string key;
  key.clear();
  key.reserve(tablePart.size() + fieldPart.size() + 6);
  AppendFieldKey(key, tablePart, fieldPart);
  RecordKey(*check::CurrentReport, key, check::KeySet::Hash(key));
  // A long key was just copied whole; its buffer is not kept for the rest
  // of the process.
  if (key.capacity() > kKeptKeyBuffer) std::string().swap(key);
}

}  // namespace oskaran::formula
