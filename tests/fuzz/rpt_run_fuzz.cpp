// The whole run on one report file made from fuzzed decoded records: the
// input is the decoded streams of a report and its subreports (rpt_writer.h,
// JoinStreams), which are stored, encrypted and written as a compound file
// by the tests' writer, then audited like any report file. Mutations reach
// the record layouts and the model through the real file's path, instead
// of dying in the cipher or in inflate. The run must end as run_log_check.h
// says.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "rpt_writer.h"
#include "run/run_driver.h"
#include "run_log_check.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskaran;
  fuzz::ScratchDirectory();
  testing::WriteFileBytes("reports/F.rpt", testing::BuildReportFileFromStreams({data, size}, 8));
  const char* argv[] = {"Oskaran", "/DIR:reports", "/OUT:out.log", nullptr};
  static std::ostringstream console;
  console.str("");
  const int status = run::RunOskaran(3, argv, fuzz::RunSystem(), fuzz::RunEngine(), console, console);
  fuzz::CheckRun(status, fuzz::ReadAll("out.log"), "F.rpt");
  return 0;
}
