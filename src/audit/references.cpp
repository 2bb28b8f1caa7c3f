#include "audit/references.h"

#include <algorithm>
#include <cstring>

#include "util/ascii.h"

namespace oskaran::audit {

namespace {

using util::EqualsIgnoringAsciiCase;
using util::UpperAscii;

void AppendUpper(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(UpperAscii(c));
}

// Only a table part that begins with "@" gives a key that begins with it.
bool NamesAFormula(std::string_view tablePart) { return !tablePart.empty() && tablePart[0] == '@'; }

// A key's build buffer longer than this is given back once used.
constexpr std::size_t kKeptKeyBuffer = 4096;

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

// A source byte, the name's size (4 bytes), the name, then the condition.
void EncodeContext(const Context& context, std::string& out) {
  const auto size = static_cast<std::uint32_t>(context.name.size());
  out.clear();
  out.reserve(1 + sizeof size + context.name.size() + context.condition.size());
  out.push_back(static_cast<char>(context.source));
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(context.name);
  out.append(context.condition);
}

Context DecodeContext(std::string_view encoded) {
  std::uint32_t size;
  if (encoded.size() < 1 + sizeof size) return {};
  std::memcpy(&size, encoded.data() + 1, sizeof size);
  Context context;
  context.source = static_cast<Source>(encoded[0]);
  context.name = encoded.substr(1 + sizeof size, size);
  context.condition = encoded.substr(1 + sizeof size + context.name.size());
  return context;
}

void References::Record(std::string_view key, std::uint32_t hash, const Context& context) {
  const auto keyAt = [this](std::size_t i) { return std::string_view(list_.elements[i]); };
  const std::size_t next = list_.elements.size();
  const std::size_t index = keys_.insertOrFind(key, hash, next, keyAt);
  if (index != next) {
    if (everyContext_) RecordOtherContext(index, context);
    return;
  }
  // Comparing with the last stored context costs no more than the copy it
  // saves, and a formula's references all come under one context. The
  // bound counts what is stored.
  EncodeTextContext(context);
  const bool newContext = last_ != std::string_view(encoded_);
  bytes_ += key.size() + (newContext ? encoded_.size() : 0);
  if (bytes_ > kMaxReferenceBytes) {
    // The key is in the set but will never be in the list.
    keys_.clear();
    throw TooManyReferences();
  }
  if (newContext) last_ = texts_.Store(encoded_);
  if (newContext || !lastIsRun_) {
    runFirst_.push_back(static_cast<std::uint32_t>(next));
    runContext_.push_back(last_);
    lastIsRun_ = true;
  }
  lists::ListAppend(list_, texts_.Store(key));
  if (everyContext_) keyOthers_.push_back({text_, kNoOther, kNoOther});
}

// A formula's references all come under one context: most are the key's
// first context or the one stored last, told apart without encoding.
void References::RecordOtherContext(std::size_t index, const Context& context) {
  KeyOthers& key = keyOthers_[index];
  if (key.lastText == text_) return;
  key.lastText = text_;
  // The encoding is one to one: equal contexts have equal bytes.
  EncodeTextContext(context);
  const std::string_view encoded(encoded_);
  if (std::string_view(at(index).context) == encoded) return;
  for (std::uint32_t o = key.last; o != kNoOther; o = others_[o].previous)
    if (std::string_view(others_[o].context) == encoded) return;
  const bool newContext = last_ != encoded;
  bytes_ += newContext ? encoded_.size() : 0;
  if (bytes_ > kMaxReferenceBytes) throw TooManyReferences();
  if (newContext) {
    last_ = texts_.Store(encoded_);
    lastIsRun_ = false;
  }
  const auto added = static_cast<std::uint32_t>(others_.size());
  others_.push_back({last_, key.last, kNoOther});
  if (key.last == kNoOther)
    key.first = added;
  else
    others_[key.last].next = added;
  key.last = added;
}

// A text's references all come under one context: it is encoded once,
// and found again by decoding, which copies nothing.
void References::EncodeTextContext(const Context& context) {
  if (!encoded_.empty() && DecodeContext(encoded_) == context) return;
  EncodeContext(context, encoded_);
}

FieldReference References::at(std::size_t index) const {
  // The last run that begins at index or before.
  const auto after = std::upper_bound(runFirst_.begin(), runFirst_.end(), index);
  const auto run = static_cast<std::size_t>(after - runFirst_.begin()) - 1;
  return FieldReference{list_.elements[index], runContext_[run]};
}

void References::Clear() {
  if (!lists::ListIsEmpty(list_)) lists::ListClear(list_);
  std::vector<std::uint32_t>().swap(runFirst_);
  std::vector<util::StoredText>().swap(runContext_);
  lastIsRun_ = false;
  keys_.clear();
  texts_.clear();
  last_ = {};
  bytes_ = 0;
  std::string().swap(encoded_);
  everyContext_ = false;
  std::vector<OtherContext>().swap(others_);
  std::vector<KeyOthers>().swap(keyOthers_);
  text_ = 0;
}

namespace {

// The references of one text, a batch at a time. A long reference goes
// alone, so that the keys built ahead stay small.
class Batch {
 public:
  Batch(References& into, const Context& context) : into_(into), context_(context) {}

  // False when the reference is too long for a batch: the caller records it alone.
  bool Add(std::string_view tablePart, std::string_view fieldPart) {
    const std::size_t bytes = tablePart.size() + fieldPart.size() + 1;
    if (bytes > kMaxBatchBytes) return false;
    if (count_ == kMaxBatch || keys_.size() + bytes > kMaxBatchBytes) Flush();
    AppendFieldKey(keys_, tablePart, fieldPart);
    ends_[count_++] = keys_.size();
    return true;
  }

  void Flush() {
    if (count_ == 0) return;
    std::uint32_t hashes[kMaxBatch];
    for (std::size_t i = 0; i < count_; ++i) {
      hashes[i] = util::KeySet::Hash(Key(i));
      into_.Prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < count_; ++i) into_.Record(Key(i), hashes[i], context_);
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

  References& into_;
  const Context& context_;
  std::string keys_;  // the keys of the batch, end to end
  std::size_t ends_[kMaxBatch] = {};
  std::size_t count_ = 0;
};

}  // namespace

void ReferenceRecorder::Formula(const Context& context, std::string_view text) {
  // Most of the texts a sweep hands over are empty.
  if (text.empty()) return;
  into_.BeginText();
  Batch batch(into_, context);
  pScanReferences(text, [&](std::string_view table, std::string_view field) {
    if (NamesAFormula(table)) return;
    if (batch.Add(table, field)) return;
    batch.Flush();
    pRecordReference(context, table, field);
  });
  batch.Flush();
}

void ReferenceRecorder::pRecordReference(const Context& context, std::string_view tablePart,
                                         std::string_view fieldPart) {
  if (NamesAFormula(tablePart)) return;
  into_.BeginText();
  key_.clear();
  key_.reserve(tablePart.size() + fieldPart.size() + 6);
  AppendFieldKey(key_, tablePart, fieldPart);
  into_.Record(key_, util::KeySet::Hash(key_), context);
  // A long key was just copied whole; its buffer is not kept.
  if (key_.capacity() > kKeptKeyBuffer) std::string().swap(key_);
}

}  // namespace oskaran::audit
