// The record of one report (a file's main report or one of its subreports)
// while its file is processed: its handle, the keys of the database fields
// placed on it, and the fields it refers to.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "audit/references.h"
#include "engine/object.h"
#include "lists/list_store.h"
#include "util/key_set.h"

namespace oskaran::audit {

// The keys of the database fields placed on one report, duplicates kept,
// with a set of them for lookups in constant time.
class PlacedFields {
  struct KeyAtIndex;

 public:
  void Add(std::string key) {
    const std::size_t index = list_.elements.size();
    const std::string& stored = *lists::ListAppend(list_, std::move(key));
    keys_.insert(stored, index, KeyAt());
  }
  bool Contains(std::string_view key, std::uint32_t hash) const { return keys_.contains(key, hash, KeyAt()); }
  void Prefetch(std::uint32_t hash) const { keys_.prefetch(hash); }
  bool empty() const { return lists::ListIsEmpty(list_); }
  // Every key, duplicates too, in the order placed.
  const std::deque<std::string>& keys() const { return list_.elements; }
  void Clear() {
    if (!lists::ListIsEmpty(list_)) lists::ListClear(list_);
    keys_.clear();
  }
  // Gives back the lookups: the keys read on, and no more may be added.
  void DropLookups() { keys_.clear(); }

 private:
  struct KeyAtIndex {
    const PlacedFields* fields;  // its list, which holds the keys
    std::string_view operator()(std::size_t i) const { return fields->list_.elements[i]; }
  };
  KeyAtIndex KeyAt() const { return {this}; }

  lists::ListHeader<std::string> list_;
  util::KeySet keys_;
};

// What the detail of a report's check hands over (listener.h), read as
// plain keys and contexts (as EncodeContext wrote them: DecodeContext).
class ReportFields {
 public:
  ReportFields(References referenced, PlacedFields placed)
      : referenced_(std::move(referenced)), placed_(std::move(placed)) {}

  // Calls f(key, contexts) for each referenced field, in the order first
  // met; contexts(g) calls g(context) for each context the key is met in,
  // the first one first.
  template <class F>
  void ForEachReferenced(F&& f) const {
    std::size_t index = 0;
    referenced_.ForEach([&](const FieldReference& reference) {
      f(std::string_view(reference.key), [&](auto&& g) {
        g(std::string_view(reference.context));
        referenced_.ForEachOtherContext(index, [&](const util::StoredText& other) { g(std::string_view(other)); });
      });
      ++index;
    });
  }
  // Calls f(key) for each placed field once, in the order first placed.
  template <class F>
  void ForEachPlaced(F&& f) const {
    std::unordered_set<std::string_view> seen;
    for (const std::string& key : placed_.keys())
      if (seen.insert(key).second) f(std::string_view(key));
  }

 private:
  References referenced_;
  PlacedFields placed_;
};

struct ReportRecord {
  // Main report: the file's path as handed to the walk; subreport: its
  // SubreportName. Kept whole.
  std::string name;
  engine::Handle report;
  bool subreport = false;
  PlacedFields placed;
  References referenced;
};

}  // namespace oskaran::audit
