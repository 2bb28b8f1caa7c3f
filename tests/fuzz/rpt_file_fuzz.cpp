// Fuzzes the reading of a whole report file from its bytes: compound file,
// stream headers, cipher, inflate, then the records of every stream (and
// the tables of versions 7 and 8).
#include <cstddef>
#include <cstdint>

#include "engine/object.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/database_tlv.h"
#include "engine/rpt/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  try {
    auto file = rpt::ReadReportBytes({data, size}, "fuzz.rpt");
    auto parse = [&file](const rpt::ReportStreams& streams) {
      try {
        if (streams.plain) {
          rpt::ReadDatabaseTlv(streams.databaseTlv, file.codePage);
          rpt::ParseRecords(streams.contents, rpt::StreamKind::PlainContents);
          return;
        }
        rpt::ParseRecords(streams.contents,
                          streams.unmasked ? rpt::StreamKind::UnmaskedContents : rpt::StreamKind::Contents);
        rpt::ParseRecords(streams.qeSession,
                          streams.unmasked ? rpt::StreamKind::UnmaskedQESession : rpt::StreamKind::QESession);
      } catch (const engine::Error&) {
      }
    };
    parse(file.main);
    for (const auto& [number, streams] : file.subdocuments) parse(streams);
  } catch (const engine::Error&) {
  }
  return 0;
}
