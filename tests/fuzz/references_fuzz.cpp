// The reference scanner and recorder on any text: every key recorded once,
// each built as MakeFieldKey builds it, and the same list whether the
// recorder gets its references one by one or in the scanner's batches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "audit/listener.h"
#include "audit/references.h"
#include "lists/list_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const audit::Context context{audit::Source::kNamedFormula, "fuzz", ""};

  // One by one, as the scanner finds them.
  audit::References single;
  audit::ReferenceRecorder recorder(single);
  std::set<std::string> keys;
  audit::pScanReferences(text, [&](std::string_view table, std::string_view field) {
    keys.insert(audit::MakeFieldKey(table, field));
    recorder.pRecordReference(context, table, field);
  });
  std::set<std::string> listed;
  single.ForEach([&](const audit::FieldReference& r) {
    const std::string key(r.key);
    if (!listed.insert(key).second || !keys.count(key) || !(audit::DecodeContext(r.context) == context))
      std::abort();
  });
  for (const std::string& key : keys)
    if (key[0] != '@' && !listed.count(key)) std::abort();

  // The whole text at once, which records in batches.
  audit::References batched;
  audit::ReferenceRecorder(batched).Formula(context, text);
  if (batched.size() != single.size()) std::abort();
  for (std::size_t i = 0; i < batched.size(); ++i)
    if (std::string_view(batched.at(i).key) != std::string_view(single.at(i).key) ||
        std::string_view(batched.at(i).context) != std::string_view(single.at(i).context))
      std::abort();
  return 0;
}
