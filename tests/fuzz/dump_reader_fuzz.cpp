// The dump reader on any bytes: a report model or engine::Error, nothing
// else, within the reader's bounds; with its where-used data, which reads
// all the model does and more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/dump/dump_reader.h"
#include "engine/object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    oskaran::dump::ParseReportDump(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xml",
                                   /*whereUsed=*/true);
  } catch (const oskaran::engine::Error&) {
  }
  return 0;
}
