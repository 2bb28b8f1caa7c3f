// Fuzzes the record layer: the first byte picks the stream kind (0 Contents,
// 1 QESession, 2 of versions 7 and 8, 3 and 4 unmasked), the rest is
// a decoded stream. Whatever ParseRecords accepts must encode back to the
// same bytes, and every body is walked with the field cursor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "engine/object.h"
#include "engine/rpt/field_reader.h"
#include "engine/rpt/records.h"
#include "rpt_writer.h"

namespace {

using namespace oskaran;

// Reads the body as one run of each primitive in turn, to the end or the
// first error.
void Walk(const rpt::Record& record, int reads) {
  rpt::FieldReader reader(record.body);
  try {
    for (int i = 0; !reader.AtEnd() && i < reads; ++i) {
      switch (i % 6) {
        case 0: reader.Reference(); break;
        case 1: reader.NullableString(); break;
        case 2: reader.Narrow(); break;
        case 3: reader.NarrowTwips(); break;
        case 4: reader.I32(); break;
        default: reader.Skip(reader.Remaining() > 3 ? 3 : reader.Remaining()); break;
      }
    }
  } catch (const engine::Error&) {
  }
  for (const rpt::Record& child : record.children) Walk(child, reads);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr rpt::StreamKind kKinds[] = {rpt::StreamKind::Contents, rpt::StreamKind::QESession,
                                        rpt::StreamKind::PlainContents, rpt::StreamKind::UnmaskedContents,
                                        rpt::StreamKind::UnmaskedQESession};
  const rpt::StreamKind kind = kKinds[data[0] % std::size(kKinds)];
  std::span<const std::uint8_t> stream(data + 1, size - 1);
  try {
    auto records = rpt::ParseRecords(stream, kind);
    if (testing::EncodeRecords(records) != std::vector<std::uint8_t>(stream.begin(), stream.end())) std::abort();
    for (const auto& record : records) Walk(record, 64);
  } catch (const engine::Error&) {
  }
  return 0;
}
