// The memory that the workers take: for folders of large reports (report
// files large on disk, small report files that inflate to much more, large
// dumps), the peak resident memory that the audit of the folder adds, beside
// that of the audit of its largest report alone (target: under 3 times).
// Each audit runs in a process of its own. Printed, never asserted.
//
//   oskaran_bench_memory [--keep] [--workers N]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/files/file_engine.h"
#include "platform/system.h"
#include "report_builder.h"
#include "run/run_driver.h"
#include "run_log_footer.h"

namespace {

namespace fs = std::filesystem;
using namespace oskaran::testing;
using namespace oskaran::testing::rpt_build;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// A report file with one placed field: with saved data of `bytes` random
// bytes beside it (large on disk, the audit does not read it), or with a
// document name (not shown) of `bytes` alike bytes, which inflates to that
// from little.
Bytes LargeReportFile(std::size_t bytes, bool savedData, unsigned seed) {
  ReportDefinition d;
  d.contents.push_back(Root(savedData ? "" : std::string(bytes, 'x')));
  d.contents.push_back(UsedField("T.Id", 1));
  Records details;
  Append(details, Area("DetailArea1", 1,
                       Section(record::kDetailBand, "DetailSection1", 1, FieldObject("Id1", DatabaseRef("T.Id", 0)))));
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  d.qeSession = Database("T", {{1, "Id"}});
  std::vector<CompoundEntry> entries = ReportEntries(d);
  if (savedData) {
    Bytes saved(bytes);
    std::mt19937 generator(seed);
    for (auto& b : saved) b = static_cast<std::uint8_t>(generator());
    entries.push_back({"SavedData", false, std::move(saved), {}});
  }
  return WriteCompoundFile(entries);
}

// A dump of about `bytes` bytes: named formulas, each referring to a field.
std::string LargeDump(std::size_t bytes) {
  std::string dump = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Report Name=\"\"><DataDefinition>"
                     "<FormulaFieldDefinitions>\n";
  const std::string text(360, 'x');
  for (int i = 0; dump.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    dump.append("<FormulaFieldDefinition FormulaName=\"{@F").append(n).append("}\" Name=\"F").append(n);
    dump.append("\">{T.Id} + \"").append(text).append("\"</FormulaFieldDefinition>\n");
  }
  return dump + "</FormulaFieldDefinitions></DataDefinition></Report>\n";
}

// The audit of dir in this process: prints the resident memory it added at
// its peak, in KiB, and the processing errors.
int AuditHere(const std::string& dir, unsigned workers) {
  static NullBuffer nothing;
  static std::ostream quiet(&nothing);
  const long before = StatusKiB("VmRSS");
  oskaran::files::KeepFreedMemory();
  oskaran::files::FileEngineOptions options;
  options.workers = workers;
  oskaran::platform::System system;
  oskaran::files::FileEngine engine(system, options);
  const std::string dirArg = "/DIR:" + dir;
  const std::string outArg = "/OUT:" + dir + ".log";
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  oskaran::run::RunOskaran(3, arguments, system, engine, quiet, quiet);
  const std::string footer = oskaran::bench::Footer(dir + ".log");
  const std::size_t errors = footer.find('=');
  std::printf("%ld %ld\n", StatusKiB("VmHWM") - before,
              errors == std::string::npos ? -1 : std::atol(footer.c_str() + errors + 1));
  return 0;
}

// AuditHere in a process of its own: peak KiB and errors.
std::pair<long, long> AuditAlone(const fs::path& dir, unsigned workers) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  const std::string dirText = dir.string(), workersText = std::to_string(workers);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const char* const argv[] = {"oskaran_bench_memory", "--audit", dirText.c_str(), workersText.c_str(), nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(argv));
    _exit(127);
  }
  close(out[1]);
  std::string answer;
  char buffer[128];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long peak = -1, errors = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(answer.c_str(), "%ld %ld", &peak, &errors) != 2)
    std::fprintf(stderr, "the audit of %s failed\n", dirText.c_str());
  return {peak, errors};
}

// "R3.rpt" for ("R", 3).
fs::path Numbered(const fs::path& dir, const char* prefix, int i) {
  std::string name(prefix);
  name.append(std::to_string(i)).append(".rpt");
  return dir / name;
}

struct Folder {
  const char* name;
  int files;
  std::function<void(const fs::path&, int)> write;  // writes the i-th report into a folder
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--audit") == 0)
    return AuditHere(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  bool keep = false;
  unsigned workers = oskaran::files::DefaultWorkers();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
      workers = static_cast<unsigned>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: oskaran_bench_memory [--keep] [--workers N]\n");
      return 64;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "oskaran-bench-memory-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;

  const Folder folders[] = {
      {"12 report files of 13 MiB", 12,
       [](const fs::path& dir, int i) {
         WriteFileBytes(Numbered(dir, "R", i).string(),
                        LargeReportFile(std::size_t{13} << 20, true, static_cast<unsigned>(i)));
       }},
      {"20 small report files inflating to 15 MiB", 20,
       [](const fs::path& dir, int i) {
         WriteFileBytes(Numbered(dir, "Z", i).string(),
                        LargeReportFile(std::size_t{15} << 20, false, 0));
       }},
      {"16 dumps of 10 MiB", 16,
       [](const fs::path& dir, int i) {
         static const std::string dump = LargeDump(std::size_t{10} << 20);
         std::ofstream(Numbered(dir, "D", i), std::ios::binary) << dump;
       }},
  };
  std::printf("workers' memory, %u workers (peak resident memory an audit adds; target: folder under 3x one)\n",
              workers);
  std::printf("%-45s %12s %12s %7s  %s\n", "folder", "one MiB", "folder MiB", "ratio", "errors one/folder");
  for (const Folder& folder : folders) {
    const fs::path one = root / (std::string(folder.name) + " one"), all = root / folder.name;
    fs::create_directories(one);
    fs::create_directories(all);
    folder.write(one, 0);
    for (int i = 0; i < folder.files; ++i) folder.write(all, i);
    const auto [onePeak, oneErrors] = AuditAlone(one, workers);
    const auto [allPeak, allErrors] = AuditAlone(all, workers);
    std::printf("%-45s %12.1f %12.1f %7.2f  %ld/%ld\n", folder.name, onePeak / 1024.0, allPeak / 1024.0,
                onePeak > 0 ? static_cast<double>(allPeak) / static_cast<double>(onePeak) : 0.0, oneErrors, allErrors);
    std::fflush(stdout);
    if (!keep) {
      fs::remove_all(one);
      fs::remove_all(all);
    }
  }
  if (keep)
    std::printf("kept in %s\n", root.c_str());
  else
    fs::remove_all(root);
  return 0;
}
