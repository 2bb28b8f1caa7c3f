// The whole tool on any command line (arguments split at NUL bytes), in a
// scratch directory that holds one small report. Every slash past an
// argument's first character becomes '_', so that no run can reach outside
// the scratch directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/run_driver.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The scratch directory, with one small report.
const fs::path& Scratch() {
  static const fs::path& path = [] () -> const fs::path& {
    const fs::path& dir = oskaran::fuzz::ScratchDirectory();
    std::ofstream(dir / "reports" / "A.rpt")
        << "<Report><DataDefinition><RecordSelectionFormula>{T.a}</RecordSelectionFormula></DataDefinition>"
           "<ReportDefinition><Areas><Area><Sections><Section><ReportObjects><FieldObject DataSource=\"{T.b}\"/>"
           "</ReportObjects></Section></Sections></Area></Areas></ReportDefinition></Report>";
    return dir;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch();
  std::vector<std::string> arguments = {"Oskaran"};
  std::string current;
  for (std::size_t i = 0; i <= size && arguments.size() < 16; ++i) {
    if (i == size || data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      const char c = static_cast<char>(data[i]);
      current.push_back(c == '/' && !current.empty() ? '_' : c);
    }
  }
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  static std::ostringstream console;
  console.str("");
  const int status = oskaran::run::RunOskaran(static_cast<int>(arguments.size()), argv.data(),
                                              oskaran::fuzz::RunSystem(), oskaran::fuzz::RunEngine(), console, console);
  const bool failedAsAsked = status > oskaran::run::kFailureStatusBase && status < oskaran::run::kFailureStatusBase + 8;
  if (status != 0 && status != 5 && status != 15 && status != oskaran::run::kBadCommandLineStatus && !failedAsAsked)
    std::abort();
  // Only the report stays from one run to the next.
  for (const auto& entry : fs::directory_iterator(Scratch()))
    if (entry.path().filename() != "reports") fs::remove_all(entry.path());
  return 0;
}
