// The record of one report (a file's main report or one of its subreports)
// while its file is processed, and the list that holds a file's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "check/key_set.h"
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
  std::size_t referenceBytes = 0;  // keys and contexts recorded, against kMaxReferenceBytes
  // The keys of the two lists, for lookups in constant time; they view the
  // lists' own elements and are cleared with them.
  KeySet recordedKeys;
  KeySet placedKeys;
};

// The records of the file being processed, main report first; emptied
// after every file, which releases their report handles.
extern lists::ListHeader<ReportRecord> ReportList;
// The stored record being examined; null between files.
extern ReportRecord* CurrentReport;

// No record and no current one, as at the start of a process.
void ResetCheckState();

}  // namespace oskaran::check
