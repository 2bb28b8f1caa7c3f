#include "audit/placement_check.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "audit/formula_sweep.h"
#include "audit/report_objects.h"
#include "engine/dispids.h"
#include "engine/operations.h"
#include "lists/list_store.h"

namespace oskaran::audit {

namespace {

// A link that cannot be followed ends this object's links only, silently.
void RecordLinkReferences(const engine::Handle& subreportObject, ReferenceRecorder& recorder) {
  try {
    const engine::Handle links = engine::Links(subreportObject);
    for (std::int32_t i = 1; i <= engine::Count(links); ++i) {
      const std::string subreport = engine::SubreportName(subreportObject);
      const engine::Handle field = engine::MainReportField(engine::ItemI4(links, i));
      recorder.Formula({Source::kSubreportLink, subreport, {}}, engine::Name(field));
    }
  } catch (const TooManyReferences&) {
    throw;
  } catch (const std::exception&) {
  }
}

void GatherPlacedFieldsAndLinks(ReportRecord& record, ReferenceRecorder& recorder) {
  ForEachReportObject(record.report, [&](const engine::Handle& object) {
    const engine::ObjectKind kind = engine::ObjectKindOf(object);
    if (kind == engine::ObjectKind::kField || kind == engine::ObjectKind::kBlobField) {
      const engine::Handle field = engine::Field(object);
      if (engine::FieldKindOf(field) == engine::FieldKind::kDatabase)
        record.placed.Add(MakeFieldKey(engine::TableName(field), engine::FieldName(field)));
    } else if (kind == engine::ObjectKind::kSubreport) {
      RecordLinkReferences(object, recorder);
    }
  });
}

void RecordGroupNames(const engine::Handle& report, ReferenceRecorder& recorder) {
  const engine::Handle groups = engine::GroupNameFields(report);
  for (std::int32_t i = 1; i <= engine::Count(groups); ++i) {
    const engine::Handle group = engine::ItemI4(groups, i);
    if (engine::FieldKindOf(group) != engine::FieldKind::kGroupName) continue;
    const std::string name = engine::Name(group);
    recorder.Formula({Source::kGroupName, name, {}}, name);
  }
}

}  // namespace

std::int32_t pCheckReport(ReportRecord& record, Listener& events) {
  events.On(ReportBegun{record.name, record.subreport});
  if (events.WantsWhereUsed()) {
    // Made here, on the walk's thread: the writers only write them.
    std::shared_ptr<ReportUses> uses;
    if (std::shared_ptr<const engine::WhereUsed> used = engine::WhereUsedOf(record.report)) {
      uses = std::make_shared<ReportUses>();
      uses->uses = UsesOf(*used, nullptr);
      uses->used = std::move(used);
    }
    events.On(ReportWhereUsed{std::move(uses)});
  }

  const bool detail = events.WantsDetail();
  if (detail) record.referenced.KeepEveryContext();
  ReferenceRecorder recorder(record.referenced);
  GatherPlacedFieldsAndLinks(record, recorder);
  pSweepFormulas(record.report, recorder);
  RecordGroupNames(record.report, recorder);

  // A report on which no database field is placed is not compared.
  std::int32_t count = 0;
  if (!record.placed.empty() && !record.referenced.empty()) {
    // In batches whose table slots are fetched ahead: once the placed keys
    // outgrow the cache, each lookup would otherwise wait on memory.
    constexpr std::size_t kBatch = 16;
    FieldReference batch[kBatch];
    std::uint32_t hashes[kBatch];
    std::size_t n = 0;
    const auto check = [&] {
      for (std::size_t i = 0; i < n; ++i) {
        if (record.placed.Contains(batch[i].key, hashes[i])) continue;
        events.On(UnplacedField{batch[i].key, DecodeContext(batch[i].context)});
        ++count;
      }
      n = 0;
    };
    record.referenced.ForEach([&](const FieldReference& ref) {
      batch[n] = ref;
      hashes[n] = util::KeySet::Hash(ref.key);
      record.placed.Prefetch(hashes[n]);
      if (++n == kBatch) check();
    });
    check();
  }
  // Handed over whole: a listener may keep them after the check, on
  // another thread maybe; the lookups are given back here first.
  if (detail) {
    record.referenced.DropLookups();
    record.placed.DropLookups();
    events.On(ReportFieldsGathered{
        std::make_shared<const ReportFields>(std::move(record.referenced), std::move(record.placed))});
  }
  events.On(ReportEnded{count});

  record.referenced.Clear();
  record.placed.Clear();
  return count;
}

}  // namespace oskaran::audit
