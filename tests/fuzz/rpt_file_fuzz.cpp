// Fuzzes the reading of a whole report file from its bytes: compound file,
// stream headers, cipher, inflate, then the records of every stream.
#include <cstddef>
#include <cstdint>

#include "engine/object.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  try {
    auto file = rpt::ReadReportBytes({data, size}, "fuzz.rpt");
    auto parse = [](const rpt::ReportStreams& streams) {
      try {
        rpt::ParseRecords(streams.contents, rpt::StreamKind::Contents);
        rpt::ParseRecords(streams.qeSession, rpt::StreamKind::QESession);
      } catch (const engine::Error&) {
      }
    };
    parse(file.main);
    for (const auto& [number, streams] : file.subdocuments) parse(streams);
  } catch (const engine::Error&) {
  }
  return 0;
}
