// The reference scanner and recorder on any text: every key recorded once,
// each built as MakeFieldKey builds it, and the same list whether the
// recorder gets its references one by one or in the scanner's batches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "check/report_record.h"
#include "formula/references.h"
#include "lists/list_store.h"

namespace {

std::set<std::string>* seen = nullptr;

void Record(std::string_view table, std::string_view field) {
  seen->insert(oskaran::formula::MakeFieldKey(table, field));
  oskaran::formula::pRecordReference(table, field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  check::ReportRecord record;
  lists::ListInit(record.ReferencedFieldList);
  check::CurrentReport = &record;
  formula::ReferenceContext = "fuzz";
  std::set<std::string> keys;
  seen = &keys;
  formula::pScanReferences(std::string_view(reinterpret_cast<const char*>(data), size), Record);
  std::set<std::string> listed;
  for (const formula::FieldReference* r = lists::ListFirst(record.ReferencedFieldList); r;
       r = lists::ListNext(record.ReferencedFieldList)) {
    const std::string key(r->key);
    if (!listed.insert(key).second || !keys.count(key) || r->context != "fuzz") std::abort();
  }
  for (const std::string& key : keys)
    if (key[0] != '@' && !listed.count(key)) std::abort();

  check::ReportRecord batched;
  check::CurrentReport = &batched;
  formula::pScanReferences(std::string_view(reinterpret_cast<const char*>(data), size), formula::pRecordReference);
  if (batched.ReferencedFieldList.elements.size() != record.ReferencedFieldList.elements.size()) std::abort();
  for (std::size_t i = 0; i < batched.ReferencedFieldList.elements.size(); ++i) {
    const formula::FieldReference& a = batched.ReferencedFieldList.elements[i];
    const formula::FieldReference& b = record.ReferencedFieldList.elements[i];
    if (a.key != b.key || a.context != b.context) std::abort();
  }
  check::CurrentReport = nullptr;
  return 0;
}
