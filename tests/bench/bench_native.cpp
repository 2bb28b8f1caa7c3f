// Cost of the native reader against the layers under it. Every report file
// of ../shared/corpus/boyum and ../shared/corpus/rpt-samples is copied, a
// number of times, into one temporary directory; then, over those files:
// - decode: the compound file read and its streams decrypted and inflated
//   (libgsf, libcrypto, zlib: what the audit cannot do without), on as many
//   threads as the audit has workers (one for none), each thread taking the
//   next file as the workers do;
// - records: the record framing alone, over the decoded streams in memory;
// - read: the files read up to the report model, on one thread;
// - audit: the whole run as the program runs it, in this process, with 0,
//   1, 2, 4 and 8 workers;
// and the ratio audit / decode at equal parallelism. Each figure is the
// best of five passes, every figure after files::KeepFreedMemory() (the
// tool's allocator settings). Then a folder of large generated report files
// against its largest alone, each audit in a process of its own; boyum's
// report/dump pairs read natively and from their dumps, and a report built
// by the test writer read from memory.
//
//   oskaran_bench_native [copies of the corpus, default 20] [--keep] [--only-corpus]
//                        [--workers N: the audit's workers in the headline
//                         figures, by default files::DefaultWorkers()]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/files/file_engine.h"
#include "engine/dump/dump_reader.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/records.h"
#include "engine/rpt/rpt_reader.h"
#include "bench_support.h"
#include "report_builder.h"
#include "run_log_footer.h"
#include "platform/system.h"
#include "run/run_driver.h"

namespace {

// The files the benchmark reads, as the tool opens them.
oskaran::platform::System& FileSystem() {
  static oskaran::platform::System system;
  return system;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

using oskaran::bench::Cost;
using oskaran::bench::SecondsSince;
using oskaran::bench::Time;

// One run as the program's main makes it, its console output dropped, with
// `workers` worker threads (none: every file on the run's thread).
int RunAudit(const char* const* arguments, unsigned workers, int argc = 3) {
  static NullBuffer nothing;
  static std::ostream quiet(&nothing);
  oskaran::files::FileEngineOptions options;
  options.workers = workers;
  oskaran::platform::System system;
  oskaran::files::FileEngine engine(system, options);
  return oskaran::run::RunOskaran(argc, arguments, system, engine, quiet, quiet);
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

// A report of `objects` field objects (a few hundred by default), each
// with a condition formula, built as the tests build them.
oskaran::testing::Bytes GeneratedReport(std::uint16_t objects = 300) {
  using namespace oskaran::testing;
  using namespace oskaran::testing::rpt_build;
  constexpr std::uint16_t kSectionObjects = 8192;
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
  auto formula = [](int i) { return FormulaRef("Formula" + std::to_string(i % 60), static_cast<std::uint16_t>(i % 60)); };
  Records sections;
  std::uint16_t count = 0;
  for (std::uint16_t from = 0; from < objects; from = static_cast<std::uint16_t>(from + kSectionObjects)) {
    Records content;
    const std::uint16_t to = static_cast<std::uint16_t>(std::min<int>(objects, from + kSectionObjects));
    for (std::uint16_t i = from; i < to; ++i)
      Append(content, FieldObject("Field" + std::to_string(i), i % 2 ? DatabaseRef("T.F", i % 40) : formula(i),
                                  {Wrapper(wrapper::kObjectFormat, FilledSlot(0, formula(i + 1))),
                                   Wrapper(wrapper::kBorder, {})}));
    Append(sections, Section(record::kDetailBand, "DetailSection" + std::to_string(++count),
                             static_cast<std::uint16_t>(to - from), std::move(content)));
  }
  Records details;
  Append(details, Area("DetailArea1", count, std::move(sections)));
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
void MeasureCorpus(const fs::path& shared, int copies, bool keep, unsigned workers) {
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
  std::printf("%s\n", oskaran::bench::MachineLine().c_str());
  std::printf("corpus: %zu report files (%d copies of %zu), %.1f MiB\n", paths.size(), copies, sources.size(), mib);

  std::atomic<std::size_t> decodedBytes{0}, failed{0};
  auto decodeAll = [&](unsigned threads) {
    decodedBytes = 0;
    failed = 0;
    oskaran::bench::OnThreads(threads, paths.size(), [&](std::size_t i) {
      try {
        const oskaran::rpt::ReportFileStreams s = oskaran::rpt::ReadReportFile(FileSystem(), paths[i]);
        std::size_t n = s.main.contents.size() + s.main.qeSession.size();
        for (const auto& [name, sub] : s.subdocuments) n += sub.contents.size() + sub.qeSession.size();
        decodedBytes += n;
      } catch (const std::exception&) {
        ++failed;
      }
    });
  };
  // The record framing alone, over every decoded stream kept in memory.
  std::vector<oskaran::rpt::ReportFileStreams> decoded;
  for (const std::string& p : paths) {
    try {
      decoded.push_back(oskaran::rpt::ReadReportFile(FileSystem(), p));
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
  std::size_t models = 0;
  auto readAll = [&] {
    models = 0;
    for (const std::string& p : paths) {
      try {
        models += oskaran::rpt::LoadReportFile(FileSystem(), p) ? 1 : 0;
      } catch (const std::exception&) {
      }
    }
  };
  const std::string dirArg = "/DIR:" + reports.string();
  const std::string outArg = "/OUT:" + (root / "run.log").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  // Where-used: the engine reads more, the JSON and the CSV list it.
  const std::string jsonArg = "/JSON:" + (root / "run.json").string();
  const std::string usedArg = "/USED:" + (root / "run.csv").string();
  const char* const withUses[] = {"oskaran", dirArg.c_str(), outArg.c_str(), jsonArg.c_str(), usedArg.c_str(),
                                  nullptr};
  int status = 0;

  std::vector<unsigned> counts = {0, 1, 2, 4, 8};
  if (std::find(counts.begin(), counts.end(), workers) == counts.end()) {
    counts.push_back(workers);
    std::sort(counts.begin(), counts.end());
  }
  auto floorThreads = [](unsigned w) { return std::max(1u, w); };
  // The passes take turns, so that a busy machine slows each alike; each
  // figure is its best pass.
  constexpr int kPasses = 5;
  std::map<unsigned, Cost> audits, decodes;
  Cost framing, read, uses;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (const unsigned w : counts) {
      audits[w].Keep(Time([&] { status = RunAudit(arguments, w); }));
      if (w == workers) uses.Keep(Time([&] { RunAudit(withUses, w, 5); }));
      if (w == floorThreads(w) || w == 0)
        decodes[floorThreads(w)].Keep(Time([&] { decodeAll(floorThreads(w)); }));
    }
    framing.Keep(Time(frameAll));
    read.Keep(Time(readAll));
  }

  const Cost& decode = decodes[1];
  std::printf("times: best of %d passes, wall clock (processor time of the process); every figure in this process "
              "after files::KeepFreedMemory(), under the tool's allocator settings\n",
              kPasses);
  std::printf("decode (compound file, decrypt, inflate), one thread: %.3f s (%.3f s), %.1f MiB decoded, %zu files "
              "refused\n",
              decode.wall, decode.cpu, static_cast<double>(decodedBytes.load()) / (1 << 20), failed.load());
  std::printf("records of the decoded streams only, one thread:      %.3f s (%.3f s), %zu top-level records\n",
              framing.wall, framing.cpu, records);
  std::printf("read to the model, one thread:                        %.3f s (%.3f s), %zu models\n", read.wall,
              read.cpu, models);
  std::printf("audit: status %d; totals of the run log (Windows-1252):\n%s", status,
              oskaran::bench::Footer(root / "run.log").c_str());
  std::printf("\nscaling: the audit with W workers (the run's thread besides) against decode on max(1, W) threads\n");
  std::printf("%7s %9s %9s %8s %11s %11s | %7s %9s %12s %9s\n", "workers", "seconds", "files/s", "speedup",
              "run thread", "process cpu", "threads", "decode s", "audit/decode", "(cpu)");
  for (const unsigned w : counts) {
    const Cost& a = audits[w];
    const Cost& f = decodes[floorThreads(w)];
    std::printf("%7u %9.3f %9.0f %8.2f %11.3f %11.3f | %7u %9.3f %12.2f %9.2f\n", w, a.wall,
                static_cast<double>(paths.size()) / a.wall, audits[0].wall / a.wall, a.runThread, a.cpu,
                floorThreads(w), f.wall, a.wall / f.wall, a.cpu / f.cpu);
  }
  const Cost& audit = audits[workers];
  const Cost& decodeN = decodes[floorThreads(workers)];
  std::printf("\nread / decode, one thread each: %.2f (%.2f)\n", read.wall / decode.wall, read.cpu / decode.cpu);
  // Like for like: the audit on the threads it runs, decoding on as many.
  constexpr double kBound = 1.5;
  std::printf("audit with %u workers / decode on %u threads: %.2f (%.2f) (bound %.1f)\n", workers,
              floorThreads(workers), audit.wall / decodeN.wall, audit.cpu / decodeN.cpu, kBound);
  std::printf("audit with 0 workers / decode on one thread: %.2f (%.2f) (bound %.1f)\n",
              audits[0].wall / decode.wall, audits[0].cpu / decode.cpu, kBound);
  std::printf("audit with /USED and /JSON, %u workers / audit with %u workers: %.2f (%.2f) (bound 1.25)\n",
              workers, workers, uses.wall / audit.wall, uses.cpu / audit.cpu);
  if (keep)
    std::printf("kept %s\n", root.string().c_str());
  else
    fs::remove_all(root);
}

// The memory the audit of the folder dir adds at its peak, in KiB, and its
// time, in this process.
std::pair<long, double> AuditFolder(const fs::path& dir, unsigned workers) {
  const std::string dirArg = "/DIR:" + (dir / "in").string();
  const std::string outArg = "/OUT:" + (dir / "run.log").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  const long before = oskaran::bench::ResetPeakResident() ? oskaran::bench::StatusKiB("VmRSS") : -1;
  const auto start = Clock::now();
  RunAudit(arguments, workers);
  const double seconds = SecondsSince(start);
  const long peak = oskaran::bench::StatusKiB("VmHWM");
  return {before >= 0 && peak >= 0 ? peak - before : -1, seconds};
}

// AuditFolder in a process of its own (this program again, with
// --audit-one), so that no earlier figure's heap weighs on it.
std::pair<long, double> AuditFolderAlone(const fs::path& dir, unsigned workers) {
  std::string answer;
  long kib = -1;
  double seconds = 0;
  if (!oskaran::bench::RunAlone({"oskaran_bench_native", "--audit-one", dir.string(), std::to_string(workers)},
                                answer) ||
      std::sscanf(answer.c_str(), "%ld %lf", &kib, &seconds) != 2)
    throw std::runtime_error("the audit of " + dir.string() + " in a process of its own failed");
  return {kib, seconds};
}

// A folder of large report files against its largest alone, with no
// workers and with the default ones.
void MeasureFolderMemory(const fs::path& root) {
  constexpr int kFiles = 12;
  constexpr int kRuns = 3;
  fs::remove_all(root);
  fs::create_directories(root / "folder" / "in");
  fs::create_directories(root / "largest" / "in");
  std::uintmax_t total = 0, largest = 0;
  for (int i = 0; i < kFiles; ++i) {
    const oskaran::testing::Bytes file = GeneratedReport(static_cast<std::uint16_t>(20000 + 500 * i));
    char name[32];
    std::snprintf(name, sizeof name, "Big%02d.rpt", i);
    oskaran::testing::WriteFileBytes((root / "folder" / "in" / name).string(), file);
    total += file.size();
    if (file.size() > largest) {
      largest = file.size();
      oskaran::testing::WriteFileBytes((root / "largest" / "in" / "Big.rpt").string(), file);
    }
  }
  std::printf("\nmemory: a folder of %d generated report files (%.1f MiB, the largest %.1f MiB) against its largest "
              "alone; the resident memory an audit adds at its peak, the least and most of %d processes (target: "
              "the folder below 3 times its largest)\n",
              kFiles, static_cast<double>(total) / (1 << 20), static_cast<double>(largest) / (1 << 20), kRuns);
  std::printf("%8s %22s %22s %14s %10s\n", "workers", "folder MiB (min-max)", "largest MiB (min-max)",
              "folder/largest", "folder s");
  for (const unsigned workers : {0u, oskaran::files::DefaultWorkers()}) {
    long folderLow = 1L << 40, folderHigh = 0, aloneLow = 1L << 40, aloneHigh = 0;
    double folderSeconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      const auto [folder, seconds] = AuditFolderAlone(root / "folder", workers);
      const long alone = AuditFolderAlone(root / "largest", workers).first;
      folderLow = std::min(folderLow, folder);
      folderHigh = std::max(folderHigh, folder);
      aloneLow = std::min(aloneLow, alone);
      aloneHigh = std::max(aloneHigh, alone);
      folderSeconds = std::min(folderSeconds, seconds);
    }
    char folderText[32], aloneText[32];
    std::snprintf(folderText, sizeof folderText, "%.1f-%.1f", folderLow / 1024.0, folderHigh / 1024.0);
    std::snprintf(aloneText, sizeof aloneText, "%.1f-%.1f", aloneLow / 1024.0, aloneHigh / 1024.0);
    std::printf("%8u %22s %22s %14.2f %10.3f\n", workers, folderText, aloneText,
                static_cast<double>(folderHigh) / static_cast<double>(aloneLow), folderSeconds);
  }
  std::printf("memory: folder/largest is the folder's highest peak over the largest's lowest; the run log: %s\n",
              oskaran::bench::Footer(root / "folder" / "run.log").substr(0, 60).c_str());
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--audit-one") == 0) {
    oskaran::files::KeepFreedMemory();
    const auto [kib, seconds] = AuditFolder(argv[2], static_cast<unsigned>(std::max(0, std::atoi(argv[3]))));
    std::printf("%ld %.9f\n", kib, seconds);
    return 0;
  }
  // The tool's allocator settings, before anything is measured.
  oskaran::files::KeepFreedMemory();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as soon as it is measured
  int copies = 20;
  bool keep = false, onlyCorpus = false;
  unsigned workers = oskaran::files::DefaultWorkers();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0)
      keep = true;
    else if (std::strcmp(argv[i], "--only-corpus") == 0)
      onlyCorpus = true;
    else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc)
      workers = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
    else
      copies = std::max(1, std::atoi(argv[i]));
  }
  try {
    const fs::path shared = fs::path(OSKARAN_SOURCE_DIR) / ".." / "shared";
    MeasureCorpus(shared, copies, keep, workers);
    if (onlyCorpus) return 0;
    MeasureFolderMemory(fs::temp_directory_path() / ("oskaran-bench-native-memory-" + std::to_string(getpid())));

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
        for (const std::string& p : rpts) oskaran::rpt::LoadReportFile(FileSystem(), p);
      });
      Measure("boyum pairs, from dumps (.xml)", rounds, xmls.size(), xmlBytes, [&] {
        for (const std::string& p : xmls) oskaran::dump::LoadReportDump(FileSystem(), p);
      });
    }
    // Versions 7 and 8 (the v7-/v8- files of wider/legacy) beside the
    // current samples (rpt-samples), read natively from their files.
    const auto measureFiles = [&](const char* what, const std::vector<fs::path>& files) {
      std::vector<std::string> paths;
      std::uintmax_t bytes = 0;
      for (const fs::path& p : files) {
        paths.push_back(p.string());
        bytes += fs::file_size(p);
      }
      if (paths.empty()) return;
      Measure(what, rounds, paths.size(), bytes, [&] {
        for (const std::string& p : paths) {
          try {
            oskaran::rpt::LoadReportFile(FileSystem(), p);
          } catch (const std::exception&) {
            // a sample refused on purpose: its refusal is measured too
          }
        }
      });
    };
    std::vector<fs::path> legacy;
    for (const fs::path& p : ReportFilesUnder(shared / "corpus" / "wider" / "legacy"))
      if (p.filename().string().starts_with("v7-") || p.filename().string().starts_with("v8-")) legacy.push_back(p);
    measureFiles("rpt-samples, native (v10-14)", ReportFilesUnder(shared / "corpus" / "rpt-samples"));
    measureFiles("legacy, native (v7 and v8)", legacy);
    const oskaran::testing::Bytes generated = GeneratedReport();
    Measure("generated, native, from memory", rounds * 20, 1, generated.size(),
            [&] { oskaran::rpt::LoadReportBytes(generated, "generated.rpt"); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oskaran_bench_native: %s\n", e.what());
    return 1;
  }
  return 0;
}
