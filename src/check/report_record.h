// The record of one report (a file's main report or one of its subreports)
// while its file is processed, and the list that holds a file's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/key_set.h"
#include "check/text_arena.h"
#include "engine/object.h"
#include "formula/references.h"
#include "lists/list_store.h"

namespace oskaran::check {

struct ReportRecord {
  // Main report: the file's path as handed to the walk; subreport: its
  // SubreportName. Kept whole.
  std::string name;
  lists::ListHeader<std::string> PlacedFieldList;  // field keys, duplicates kept
  lists::ListHeader<formula::FieldReference> ReferencedFieldList;
  engine::Handle report;
  std::int32_t subreport = 0;  // 0 main report, 1 subreport
  std::size_t referenceBytes = 0;  // keys and contexts stored, against kMaxReferenceBytes
  // The keys of the two lists, for lookups in constant time; they index the
  // lists' own elements and are cleared with them.
  KeySet recordedKeys;
  KeySet placedKeys;
  // The texts that the elements of ReferencedFieldList view, cleared with
  // it; lastContext is the context stored last, which the next reference
  // of the same label shares.
  TextArena referenceTexts;
  StoredText lastContext;
};

// The keys of the lists by their index, for the key sets.
inline std::string_view RecordedKeyAt(const ReportRecord& record, std::size_t index) {
  return record.ReferencedFieldList.elements[index].key;
}
inline std::string_view PlacedKeyAt(const ReportRecord& record, std::size_t index) {
  return record.PlacedFieldList.elements[index];
}

// Empties the report's two lists and everything kept beside them.
inline void ClearReportLists(ReportRecord& record) {
  if (!lists::ListIsEmpty(record.ReferencedFieldList)) lists::ListClear(record.ReferencedFieldList);
  record.recordedKeys.clear();
  record.referenceTexts.clear();
  record.lastContext = {};
  record.referenceBytes = 0;
  if (!lists::ListIsEmpty(record.PlacedFieldList)) lists::ListClear(record.PlacedFieldList);
  record.placedKeys.clear();
}

// The records of the file being processed, main report first; emptied
// after every file, which releases their report handles.
extern lists::ListHeader<ReportRecord> ReportList;
// The stored record being examined; null between files.
extern ReportRecord* CurrentReport;

// No record and no current one, as at the start of a process.
void ResetCheckState();

}  // namespace oskaran::check
