// The record of one report (a file's main report or one of its subreports)
// while its file is processed: its handle, the keys of the database fields
// placed on it, and the fields it refers to.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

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

// What the detail of a report's check hands over (listener.h).
struct ReportFields {
  References referenced;
  PlacedFields placed;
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
