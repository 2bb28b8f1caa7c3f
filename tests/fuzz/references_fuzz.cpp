// The reference scanner and recorder on any text: every key recorded once,
// each built as MakeFieldKey builds it, and the same list whether the
// recorder gets its references one by one or in the scanner's batches;
// with every context kept, each key's contexts once each, in the order met.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

  // Every context kept: each line of the text is a formula of its own,
  // under one of a few contexts that its first byte picks.
  audit::References every;
  every.KeepEveryContext();
  audit::ReferenceRecorder everyRecorder(every);
  const std::string_view names[] = {"a", "b", "c", "d"};
  std::map<std::string, std::vector<std::string>> met;  // key -> contexts (encoded), in order, once each
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const audit::Context lineContext{audit::Source::kNamedFormula,
                                     names[line.empty() ? 0 : static_cast<unsigned char>(line[0]) % 4], ""};
    std::string encoded;
    audit::EncodeContext(lineContext, encoded);
    audit::pScanReferences(line, [&](std::string_view table, std::string_view field) {
      if (!table.empty() && table[0] == '@') return;
      std::vector<std::string>& contexts = met[audit::MakeFieldKey(table, field)];
      bool known = false;
      for (const std::string& c : contexts) known = known || c == encoded;
      if (!known) contexts.push_back(encoded);
    });
    everyRecorder.Formula(lineContext, line);
    start = end + 1;
  }
  if (every.size() != met.size()) std::abort();
  for (std::size_t i = 0; i < every.size(); ++i) {
    const auto found = met.find(std::string(std::string_view(every.at(i).key)));
    if (found == met.end() || found->second.front() != std::string_view(every.at(i).context)) std::abort();
    std::size_t n = 1;
    every.ForEachOtherContext(i, [&](const oskaran::util::StoredText& other) {
      if (n >= found->second.size() || found->second[n] != std::string_view(other)) std::abort();
      ++n;
    });
    if (n != found->second.size()) std::abort();
  }
  return 0;
}
