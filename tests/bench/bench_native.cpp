// Throughput of the native reader beside the dump reader on the same
// reports: every report/dump pair of ../shared/corpus/boyum read again and
// again both ways, and a report file built by the test writer read from
// memory. Prints reports per second and MiB per second of input.
//
//   oskaran_bench_native [rounds, default 50]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dump/dump_reader.h"
#include "engine/rpt/rpt_reader.h"
#include "report_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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
                                {Wrapper(0x00FD, FilledSlot(0, formula(i + 1))), Wrapper(0x00ED, {})}));
  Records details;
  Append(details, Area("DetailArea1", 1, Section(0x0095, "DetailSection1", 300, std::move(objects))));
  Append(d.contents, Bracket(0x0086, std::move(details)));
  d.qeSession = Database("T", columns);
  return BuildReportFile(d);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  try {
    const fs::path boyum = fs::path(OSKARAN_SOURCE_DIR) / ".." / "shared" / "corpus" / "boyum";
    std::vector<std::string> rpts, xmls;
    std::uintmax_t rptBytes = 0, xmlBytes = 0;
    if (fs::is_directory(boyum)) {
      for (const auto& entry : fs::directory_iterator(boyum)) {
        if (entry.path().extension() != ".rpt") continue;
        fs::path xml = entry.path();
        xml.replace_extension(".xml");
        if (!fs::exists(xml)) continue;
        rpts.push_back(entry.path().string());
        xmls.push_back(xml.string());
        rptBytes += fs::file_size(entry.path());
        xmlBytes += fs::file_size(xml);
      }
    }
    if (rpts.empty()) {
      std::printf("the shared corpus is absent (%s): only the generated report is read\n", boyum.string().c_str());
    } else {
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
