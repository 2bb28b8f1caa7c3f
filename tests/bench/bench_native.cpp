// Cost of the native reader against the layers under it. Every report file
// of ../shared/corpus/boyum and ../shared/corpus/rpt-samples is copied, a
// number of times, into one temporary directory; then, over those files:
// - decode: the compound file read and its streams decrypted and inflated
//   (libgsf, libcrypto, zlib: what the audit cannot do without);
// - records: the record framing alone, over the decoded streams in memory;
// - read: the files read up to the report model;
// - audit: the whole run as the program runs it, in this process;
// and the ratio audit / decode. Each figure is the best of five passes.
// Then the dump reader beside the native one on boyum's report/dump pairs,
// and a report built by the test writer read from memory.
//
//   oskaran_bench_native [copies of the corpus, default 20] [--keep] [--only-corpus]
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/files/file_engine.h"
#include "engine/dump/dump_reader.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/records.h"
#include "engine/rpt/rpt_reader.h"
#include "report_builder.h"
#include "run_log_footer.h"
#include "platform/system.h"
#include "run/run_driver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The wall and processor time of one pass.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

template <class Pass>
Cost Time(Pass pass) {
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  pass();
  return {SecondsSince(start), CpuSeconds() - cpuStart};
}

void KeepBest(Cost& best, const Cost& c, bool first) {
  best.wall = first ? c.wall : std::min(best.wall, c.wall);
  best.cpu = first ? c.cpu : std::min(best.cpu, c.cpu);
}

template <class Read>
void Measure(const char* what, int rounds, std::size_t reports, std::uintmax_t bytes, Read read) {
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) read();
  const double seconds = SecondsSince(start);
  const double count = static_cast<double>(rounds) * static_cast<double>(reports);
  std::printf("%-34s %8.0f reports/s %8.1f MiB/s  (%d rounds of %zu in %.2f s)\n", what, count / seconds,
              static_cast<double>(bytes) * rounds / seconds / (1 << 20), rounds, reports, seconds);
}

// A report with a few hundred objects, built as the tests build them.
oskaran::testing::Bytes GeneratedReport() {
  using namespace oskaran::testing;
  using namespace oskaran::testing::rpt_build;
  ReportDefinition d;
  d.contents.push_back(Root(""));
  std::vector<Column> columns;
  for (std::uint16_t i = 0; i < 40; ++i) {
    const std::string name = std::string("F").append(std::to_string(i));
    columns.push_back({100u + i, name});
    d.contents.push_back(UsedField(std::string("T.").append(name), 100u + i));
  }
  for (std::uint16_t i = 0; i < 60; ++i)
    d.contents.push_back(Formula("Formula" + std::to_string(i), "{T.F" + std::to_string(i % 40) + "} * 2"));
  Records objects;
  auto formula = [](int i) { return FormulaRef("Formula" + std::to_string(i % 60), static_cast<std::uint16_t>(i % 60)); };
  for (std::uint16_t i = 0; i < 300; ++i)
    Append(objects, FieldObject("Field" + std::to_string(i), i % 2 ? DatabaseRef("T.F", i % 40) : formula(i),
                                {Wrapper(wrapper::kObjectFormat, FilledSlot(0, formula(i + 1))),
                                 Wrapper(wrapper::kBorder, {})}));
  Records details;
  Append(details, Area("DetailArea1", 1, Section(record::kDetailBand, "DetailSection1", 300, std::move(objects))));
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  d.qeSession = Database("T", columns);
  return BuildReportFile(d);
}

// The report files under dir, at any depth, in a stable order.
std::vector<fs::path> ReportFilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".rpt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Decode, read and audit over `copies` copies of the corpus's report files.
void MeasureCorpus(const fs::path& shared, int copies, bool keep) {
  std::vector<fs::path> sources = ReportFilesUnder(shared / "corpus" / "boyum");
  for (const fs::path& p : ReportFilesUnder(shared / "corpus" / "rpt-samples")) sources.push_back(p);
  if (sources.empty()) {
    std::printf("the shared corpus is absent (%s): no corpus figures\n", (shared / "corpus").string().c_str());
    return;
  }
  char pattern[] = "/tmp/oskaran-bench-native-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary directory");
  const fs::path root(pattern);
  const fs::path reports = root / "reports";
  fs::create_directory(reports);
  std::vector<std::string> paths;
  std::uintmax_t bytes = 0;
  for (int c = 0; c < copies; ++c) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      char prefix[48];
      std::snprintf(prefix, sizeof prefix, "C%03d_%03zu_", c, i);
      const fs::path target = reports / (prefix + sources[i].filename().string());
      fs::copy_file(sources[i], target);
      paths.push_back(target.string());
      bytes += fs::file_size(target);
    }
  }
  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("corpus: %zu report files (%d copies of %zu), %.1f MiB\n", paths.size(), copies, sources.size(), mib);

  // The three passes take turns, so that a busy machine slows each alike;
  // each figure is its best pass.
  constexpr int kPasses = 5;
  std::size_t decodedBytes = 0, failed = 0, models = 0;
  auto decodeAll = [&] {
    decodedBytes = 0;
    failed = 0;
    for (const std::string& p : paths) {
      try {
        const oskaran::rpt::ReportFileStreams s = oskaran::rpt::ReadReportFile(p);
        decodedBytes += s.main.contents.size() + s.main.qeSession.size();
        for (const auto& [n, sub] : s.subdocuments) decodedBytes += sub.contents.size() + sub.qeSession.size();
      } catch (const std::exception&) {
        ++failed;
      }
    }
  };
  // The record framing alone, over every decoded stream kept in memory.
  std::vector<oskaran::rpt::ReportFileStreams> decoded;
  for (const std::string& p : paths) {
    try {
      decoded.push_back(oskaran::rpt::ReadReportFile(p));
    } catch (const std::exception&) {
    }
  }
  std::size_t records = 0;
  auto frameAll = [&] {
    records = 0;
    auto frame = [&](const oskaran::rpt::ReportStreams& s) {
      using oskaran::rpt::StreamRecords;
      auto count = [&](const StreamRecords& parsed) {
        for (const auto& top : parsed.TopLevel()) {
          (void)top;
          ++records;
        }
      };
      count(StreamRecords::Parse(s.contents, oskaran::rpt::StreamKind::Contents));
      count(StreamRecords::Parse(s.qeSession, oskaran::rpt::StreamKind::QESession));
    };
    for (const oskaran::rpt::ReportFileStreams& f : decoded) {
      frame(f.main);
      for (const auto& [n, sub] : f.subdocuments) frame(sub);
    }
  };
  auto readAll = [&] {
    models = 0;
    for (const std::string& p : paths) {
      try {
        models += oskaran::rpt::LoadReportFile(p) ? 1 : 0;
      } catch (const std::exception&) {
      }
    }
  };
  const std::string dirArg = "/DIR:" + reports.string();
  const std::string outArg = "/OUT:" + (root / "run.log").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  int status = 0;
  // As the program's main runs it, the console output dropped.
  oskaran::platform::System system;
  oskaran::files::FileEngine engine;
  NullBuffer nothing;
  std::ostream quiet(&nothing);
  auto auditAll = [&] { status = oskaran::run::RunOskaran(3, arguments, system, engine, quiet, quiet); };
  Cost decode, framing, read, audit;
  for (int pass = 0; pass < kPasses; ++pass) {
    KeepBest(decode, Time(decodeAll), pass == 0);
    KeepBest(framing, Time(frameAll), pass == 0);
    KeepBest(read, Time(readAll), pass == 0);
    KeepBest(audit, Time(auditAll), pass == 0);
  }

  std::printf("times: best of %d passes, wall clock (processor time of the process)\n", kPasses);
  std::printf("decode (compound file, decrypt, inflate): %.3f s (%.3f s), %.1f MiB decoded, %zu files refused\n",
              decode.wall, decode.cpu, static_cast<double>(decodedBytes) / (1 << 20), failed);
  std::printf("records of the decoded streams only:      %.3f s (%.3f s), %zu top-level records\n", framing.wall,
              framing.cpu, records);
  std::printf("read to the model:                        %.3f s (%.3f s), %zu models\n", read.wall, read.cpu, models);
  std::printf("audit (the whole run, status %d):          %.3f s (%.3f s), %.0f report files/s\n", status, audit.wall,
              audit.cpu, static_cast<double>(paths.size()) / audit.wall);
  std::printf("audit: totals of the run log (Windows-1252):\n%s", oskaran::bench::Footer(root / "run.log").c_str());
  std::printf("read / decode:  %.2f (%.2f)\n", read.wall / decode.wall, read.cpu / decode.cpu);
  std::printf("audit / decode: %.2f (%.2f) (target 1.5 at most)\n", audit.wall / decode.wall, audit.cpu / decode.cpu);
  if (keep)
    std::printf("kept %s\n", root.string().c_str());
  else
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  int copies = 20;
  bool keep = false, onlyCorpus = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0)
      keep = true;
    else if (std::strcmp(argv[i], "--only-corpus") == 0)
      onlyCorpus = true;
    else
      copies = std::max(1, std::atoi(argv[i]));
  }
  oskaran::files::KeepFreedMemory();
  try {
    const fs::path shared = fs::path(OSKARAN_SOURCE_DIR) / ".." / "shared";
    MeasureCorpus(shared, copies, keep);
    if (onlyCorpus) return 0;

    const int rounds = 50;
    const fs::path boyum = shared / "corpus" / "boyum";
    std::vector<std::string> rpts, xmls;
    std::uintmax_t rptBytes = 0, xmlBytes = 0;
    for (const fs::path& rpt : ReportFilesUnder(boyum)) {
      fs::path xml = rpt;
      xml.replace_extension(".xml");
      if (!fs::exists(xml)) continue;
      rpts.push_back(rpt.string());
      xmls.push_back(xml.string());
      rptBytes += fs::file_size(rpt);
      xmlBytes += fs::file_size(xml);
    }
    if (!rpts.empty()) {
      Measure("boyum pairs, native (.rpt)", rounds, rpts.size(), rptBytes, [&] {
        for (const std::string& p : rpts) oskaran::rpt::LoadReportFile(p);
      });
      Measure("boyum pairs, from dumps (.xml)", rounds, xmls.size(), xmlBytes, [&] {
        for (const std::string& p : xmls) oskaran::dump::LoadReportDump(p);
      });
    }
    const oskaran::testing::Bytes generated = GeneratedReport();
    Measure("generated, native, from memory", rounds * 20, 1, generated.size(),
            [&] { oskaran::rpt::LoadReportBytes(generated, "generated.rpt"); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oskaran_bench_native: %s\n", e.what());
    return 1;
  }
  return 0;
}
