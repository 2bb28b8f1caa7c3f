// Fuzzes the report model assembly on decoded records: the input is the
// inflated Contents of a report (and of one subreport), beside a fixed
// QESession, so that mutations reach the record layouts rather than dying
// in the cipher or in inflate; the where-used reading too.
#include <cstddef>
#include <cstdint>

#include "engine/object.h"
#include "engine/rpt/rpt_reader.h"
#include "report_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  static const testing::Bytes qeSession = [] {
    const auto records = testing::rpt_build::Database("LIVRAISONS", {{11, "N"}, {12, "CLIENT"}, {13, "DATE"},
                                                                     {14, "MONTANT"}, {15, "TRANSPORTEUR"}});
    return testing::EncodeRecords(records);
  }();
  rpt::ReportFileStreams streams;
  streams.main.contents.assign(data, data + size);
  streams.main.qeSession = qeSession;
  streams.subdocuments[1] = streams.main;
  try {
    // Where-used on half the inputs: it reads the same records further.
    rpt::BuildReport(streams, /*whereUsed=*/(size & 1) != 0);
  } catch (const engine::Error&) {
  }
  return 0;
}
