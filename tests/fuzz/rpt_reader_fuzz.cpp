// Fuzzes the whole native reader: a report file's bytes to the report
// model, every layer included, and its where-used data (which reads the
// streams whole again). Any failure must be an engine::Error.
#include <cstddef>
#include <cstdint>

#include "engine/object.h"
#include "engine/rpt/rpt_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    oskaran::rpt::LoadReportBytes({data, size}, "fuzz.rpt", /*whereUsed=*/true);
  } catch (const oskaran::engine::Error&) {
  }
  return 0;
}
