// The whole run on a directory of one report whose dump is the input: the
// run reaches its end, and its log ends with the footer, every line in
// the forms of the run log.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "run/run_driver.h"
#include "run_log_check.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oskaran::fuzz::ScratchDirectory();
  {
    std::ofstream dump("reports/F.rpt", std::ios::binary | std::ios::trunc);
    dump.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const char* argv[] = {"Oskaran", "/DIR:reports", "/OUT:out.log", nullptr};
  static std::ostringstream console;
  console.str("");
  const int status =
      oskaran::run::RunOskaran(3, argv, oskaran::fuzz::RunSystem(), oskaran::fuzz::RunEngine(), console, console);
  oskaran::fuzz::CheckRun(status, oskaran::fuzz::ReadAll("out.log"), "F.rpt");
  return 0;
}
