/*
 * Gathers first, then compares. One pass over the report's objects collects the keys of placed
 * database fields and scans the subreport links; the formulas and the group names are scanned
 * after it. Only when all of these are done is each recorded reference looked up among the placed
 * keys, and each miss is written and counted. The steps share the record behind CurrentReport,
 * which must be set before the call, and ReferenceContext, the label of the place being scanned.
 */
#include "check/placement_check.h"

#include <cstddef>
#include <cstdint>
#include <exception>

#include "check/report_objects.h"
#include "check/report_record.h"
#include "engine/dispids.h"
#include "engine/operations.h"
#include "formula/formula_sweep.h"
#include "formula/references.h"
#include "lists/list_store.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace oskaran::check {

namespace {

using formula::ReferenceContext;

// A link that cannot be followed ends this object's links only, silently.
void RecordLinkReferences(const engine::Handle& subreportObject) {
  try {
    const engine::Handle links = engine::Links(subreportObject);
    // Engine collections count from 1. Nothing is taken back on a failure: if link 3 of 5 cannot
    // be read, links 1 and 2 have been scanned and 4 and 5 are not tried.
    for (std::int32_t i = 1; i <= engine::Count(links); ++i) {
      ReferenceContext = "Parameter link to subreport \"" + engine::SubreportName(subreportObject) + "\"";
      const engine::Handle field = engine::MainReportField(engine::ItemI4(links, i));
      formula::pScanReferences(engine::Name(field), formula::pRecordReference);
    }
  } catch (const formula::TooManyReferences&) {
    // Caught ahead of the general handler so that it is not absorbed there: this one must end the
    // whole check, not just one object's links.
    throw;
  } catch (const std::exception&) {
  }
}

void GatherPlacedFieldsAndLinks(ReportRecord& record) {
  ForEachReportObject(record.report, [&](const engine::Handle& object) {
    const std::int32_t kind = engine::Kind(object);
    if (kind == engine::kFieldObjectKind || kind == engine::kBlobFieldObjectKind) {
      const engine::Handle field = engine::Field(object);
      if (engine::Kind(field) == engine::kDatabaseFieldKind) {
        // Read before the append, so it is the position the new element takes: 0 for the first
        // key.
        const std::size_t index = record.PlacedFieldList.elements.size();
        const std::string& key = *lists::ListAppend(
            record.PlacedFieldList, formula::MakeFieldKey(engine::TableName(field), engine::FieldName(field)));
        record.placedKeys.insert(key, index, [&record](std::size_t i) { return PlacedKeyAt(record, i); });
      }
    } else if (kind == engine::kSubreportObjectKind) {
      RecordLinkReferences(object);
    }
  });
}

void RecordGroupNames(const engine::Handle& report) {
  const engine::Handle groups = engine::GroupNameFields(report);
  for (std::int32_t i = 1; i <= engine::Count(groups); ++i) {
    const engine::Handle group = engine::ItemI4(groups, i);
    if (engine::Kind(group) != engine::kGroupNameFieldKind) continue;
    const std::string name = engine::Name(group);
    // The name serves twice, as the label and as the text that is scanned.
    ReferenceContext = "Group: " + name;
    formula::pScanReferences(name, formula::pRecordReference);
  }
}

}  // namespace

std::int32_t pCheckReport() {
  ReportRecord& record = *CurrentReport;
  run::WriteReportLine(record.subreport == 0 ? std::string("mainReport") : record.name);

  GatherPlacedFieldsAndLinks(record);
  formula::pSweepFormulas(record.report, formula::pScanReferences, formula::pRecordReference);
  ReferenceContext.clear();
  RecordGroupNames(record.report);

  // A report on which no database field is placed is not compared.
  std::int32_t count = 0;
  if (!lists::ListIsEmpty(record.PlacedFieldList) && !lists::ListIsEmpty(record.ReferencedFieldList)) {
    // In batches whose table slots are fetched ahead: once the placed keys
    // outgrow the cache, each lookup would otherwise wait on memory.
    constexpr std::size_t kBatch = 16;
    const formula::FieldReference* batch[kBatch];
    std::uint32_t hashes[kBatch];
    const formula::FieldReference* ref = lists::ListFirst(record.ReferencedFieldList);
    while (ref) {
      std::size_t n = 0;
      // Fills up to 16 entries and leaves ref at the first one not taken: 40 references go in
      // batches of 16, 16 and 8.
      for (; ref && n < kBatch; ref = lists::ListNext(record.ReferencedFieldList), ++n) {
        batch[n] = ref;
        hashes[n] = KeySet::Hash(ref->key);
        record.placedKeys.prefetch(hashes[n]);
      }
      const auto placedKeyAt = [&record](std::size_t k) { return PlacedKeyAt(record, k); };
      for (std::size_t i = 0; i < n; ++i) {
        if (record.placedKeys.contains(batch[i]->key, hashes[i], placedKeyAt)) continue;
        run::WriteUnplacedFieldLine(batch[i]->key, batch[i]->context);
        ++run::Counters.unplacedFields;
        ++count;
      }
    }
  }
  // Also reached with 0 when the comparison was skipped, so such a report is written as OK.
  if (count == 0)
    run::WriteReportResultOk();
  else
    run::WriteReportResultErrors(count);

  // Drops the lists but keeps the record and its report handle, which the walk still needs to
  // reach the subreports.
  ClearReportLists(record);
  return count;
}

}  // namespace oskaran::check
