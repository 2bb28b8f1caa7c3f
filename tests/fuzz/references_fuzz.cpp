// The reference scanner and recorder on any text: every key recorded once,
// each built as MakeFieldKey builds it, and the same list whether the
// recorder gets its references one by one or in the scanner's batches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "audit/report_record.h"
#include "audit/references.h"
#include "lists/list_store.h"

namespace {

std::set<std::string>* seen = nullptr;

void Record(std::string_view table, std::string_view field) {
  seen->insert(oskaran::audit::MakeFieldKey(table, field));
  oskaran::audit::pRecordReference(table, field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  audit::ReportRecord record;
  lists::ListInit(record.ReferencedFieldList);
  audit::CurrentReport = &record;
  audit::ReferenceContext = "fuzz";
  std::set<std::string> keys;
  seen = &keys;
  audit::pScanReferences(std::string_view(reinterpret_cast<const char*>(data), size), Record);
  std::set<std::string> listed;
  for (const audit::FieldReference* r = lists::ListFirst(record.ReferencedFieldList); r;
       r = lists::ListNext(record.ReferencedFieldList)) {
    const std::string key(r->key);
    if (!listed.insert(key).second || !keys.count(key) || r->context != "fuzz") std::abort();
  }
  for (const std::string& key : keys)
    if (key[0] != '@' && !listed.count(key)) std::abort();

  audit::ReportRecord batched;
  audit::CurrentReport = &batched;
  audit::pScanReferences(std::string_view(reinterpret_cast<const char*>(data), size), audit::pRecordReference);
  if (batched.ReferencedFieldList.elements.size() != record.ReferencedFieldList.elements.size()) std::abort();
  for (std::size_t i = 0; i < batched.ReferencedFieldList.elements.size(); ++i) {
    const audit::FieldReference& a = batched.ReferencedFieldList.elements[i];
    const audit::FieldReference& b = record.ReferencedFieldList.elements[i];
    if (a.key != b.key || a.context != b.context) std::abort();
  }
  audit::CurrentReport = nullptr;
  return 0;
}
