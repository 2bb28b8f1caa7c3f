// Throughput, scaling, growth and memory of the audit over report
// definition dumps. Writes a directory of generated dumps shaped like
// RptToXml's (with a placeholder report file beside each) and audits it in
// this process as the program does, with 0, 1, 2, 4 and 8 workers, each
// against the floor of any audit: the same dumps read and parsed with
// pugixml alone, on as many threads as the audit has workers (one for none),
// each thread taking the next file as the workers do. Every figure runs
// after files::KeepFreedMemory(), as the program's own, so that the floors
// have the tool's allocator settings too. Prints files per second, the
// audit's time over the floor's, the run's own thread's processor time, the
// cost of /JSON and /SARIF, and the peak resident memory (ru_maxrss).
// Then audits dumps of one shape grown by doubling and prints the time ratio
// per doubling, the dumps near 16 MiB that are the slowest to audit, and a
// folder of large dumps against its largest alone, each audit in a process
// of its own.
//
//   oskaran_bench_dumps [number of report files, default 3000] [--keep]
//                       [--only-corpus | --only-growth | --only-worst |
//                        --only-memory | --only-tree] (several select several)
//                       [--workers N: the audit's workers in the headline
//                        figures and the growth cases, by default
//                        files::DefaultWorkers()]
//                       [--case TEXT: only the growth and worst cases whose
//                        name holds TEXT]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "bench_support.h"
#include "run_log_footer.h"
#include "engine/files/file_engine.h"
#include "engine/dump/dump_reader.h"
#include "platform/system.h"
#include "run/run_driver.h"

namespace {

using oskaran::bench::Clock;
using oskaran::bench::Cost;
using oskaran::bench::SecondsSince;
using oskaran::bench::Time;
using oskaran::dump::DumpPathBeside;

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Reads the file at path and parses it with pugixml; gives the number of
// the document's top-level nodes, so that the work cannot be left out.
std::size_t ParseOnly(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::filesystem::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return 0;
  std::size_t nodes = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) ++nodes;
  return nodes;
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// One run as the program makes it, its console output dropped, reading
// only dumps (the placeholders beside them are not report files) with
// `workers` worker threads (none: every file on the run's thread).
int RunAudit(const char* const* arguments, unsigned workers, int argc = 3) {
  static NullBuffer nothing;
  static std::ostream quiet(&nothing);
  oskaran::files::FileEngineOptions options;
  options.nativeReading = false;
  options.workers = workers;
  oskaran::platform::HostSystem system;
  oskaran::files::FileEngine engine(system, options);
  return oskaran::run::RunOskaran(argc, arguments, system, engine, quiet, quiet);
}

// --- A generator of dumps shaped like RptToXml's ---------------------------

class DumpWriter {
 public:
  // scale: the objects of each section, times this.
  explicit DumpWriter(unsigned seed, int scale = 1) : random_(seed), scale_(scale) {}

  // One report file's dump; counts its subreports.
  std::string Write(int index, int& subreports) {
    out_.str("");
    out_ << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out_ << "<Report Name=\"\" FileName=\".\\Reports\\R" << index << ".rpt\" HasSavedData=\"False\">\n";
    out_ << "  <Embedinfo />\n  <Summaryinfo KeywordsinReport=\"\" ReportAuthor=\"Équipe BI\" ReportComments=\"\" "
            "ReportSubject=\"\" ReportTitle=\"Rapport n°"
         << index << "\" />\n";
    out_ << "  <ReportOptions EnableSaveDataWithReport=\"False\" EnableSavePreviewPicture=\"False\" "
            "EnableSaveSummariesWithReport=\"True\" EnableUseDummyData=\"False\" />\n";
    out_ << "  <PrintOptions PageContentHeight=\"15995\" PageContentWidth=\"11227\" PaperOrientation=\"Portrait\" "
            "PaperSize=\"PaperA4\" PaperSource=\"Auto\" PrinterDuplex=\"Default\" PrinterName=\"\">\n"
            "    <PageMargins bottomMargin=\"340\" leftMargin=\"340\" rightMargin=\"340\" topMargin=\"340\" />\n"
            "    <PageMarginConditionFormulas />\n  </PrintOptions>\n";
    subreports = Chance(30) ? Between(1, 3) : 0;
    std::vector<Table> subTables;
    out_ << "  <SubReports>\n";
    for (int s = 0; s < subreports; ++s) {
      subTables = MakeTables(1, 2);
      out_ << "    <Report Name=\"Sous-état " << s + 1 << "\">\n";
      Body(subTables, 0, "      ", /*links=*/true);
      out_ << "    </Report>\n";
    }
    out_ << "  </SubReports>\n";
    const std::vector<Table> tables = MakeTables(1, 4);
    Body(tables, subreports, "  ", /*links=*/false);
    out_ << "</Report>\n";
    return out_.str();
  }

 private:
  struct Table {
    std::string alias;
    std::vector<std::string> fields;
  };

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Between(0, static_cast<int>(v.size()) - 1))];
  }

  std::vector<Table> MakeTables(int low, int high) {
    static const std::vector<std::string> kTables = {"OINV", "INV1", "OCRD", "OITM",      "ORDR",    "RDR1",
                                                     "OSLP", "OCRG", "OPRJ", "Commandes", "Clients", "Articles"};
    static const std::vector<std::string> kFields = {
        "DocEntry", "DocNum",     "CardCode", "CardName", "DocDate",   "DocDueDate", "DocTotal", "VatSum",
        "ItemCode", "Dscription", "Quantity", "Price",    "LineTotal", "SlpCode",    "Project",  "OcrCode",
        "Address",  "Comments",   "Libellé",  "Montant",  "Numéro",    "Région",     "Remise",   "Quantité"};
    std::vector<Table> tables(static_cast<std::size_t>(Between(low, high)));
    for (std::size_t t = 0; t < tables.size(); ++t) {
      tables[t].alias = Pick(kTables) + (t ? std::to_string(t) : "");
      const int count = Between(8, 30);
      for (int f = 0; f < count; ++f) tables[t].fields.push_back(Pick(kFields) + std::to_string(f));
    }
    return tables;
  }

  std::string FieldRef(const std::vector<Table>& tables) {
    const Table& t = Pick(tables);
    return "{" + t.alias + "." + Pick(t.fields) + "}";
  }

  void Body(const std::vector<Table>& tables, int subreports, const std::string& in, bool links) {
    out_ << in << "<Database>\n" << in << "  <TableLinks />\n" << in << "  <Tables>\n";
    for (const Table& t : tables) {
      out_ << in << "    <Table Alias=\"" << t.alias << "\" ClassName=\"CrystalReports.Table\" Name=\"" << t.alias
           << "\">\n"
           << in
           << "      <ConnectionInfo Database_DLL=\"crdb_ado.dll\" QE_DatabaseName=\"SBODEMO\" "
              "QE_DatabaseType=\"OLE DB (ADO)\" QE_ServerDescription=\".\" QE_SQLDB=\"True\" "
              "SSO_Enabled=\"False\" UserName=\"sa\" Password=\"\" />\n"
           << in << "      <Fields>\n";
      for (const std::string& f : t.fields)
        out_ << in << "        <Field Description=\"\" FormulaForm=\"{" << t.alias << "." << f
             << "}\" HeadingText=\"\" "
             << "IsRecurring=\"False\" Kind=\"DatabaseField\" Length=\"100\" LongName=\"" << f << "\" Name=\"" << f
             << "\" ShortName=\"" << f << "\" Type=\"xsString\" UseCount=\"1\" />\n";
      out_ << in << "      </Fields>\n" << in << "    </Table>\n";
    }
    out_ << in << "  </Tables>\n" << in << "</Database>\n";

    const int formulas = Between(3, 40);
    out_ << in << "<DataDefinition>\n";
    out_ << in << "  <GroupSelectionFormula>" << (Chance(20) ? "Sum (" + FieldRef(tables) + ") &gt; 0" : "")
         << "</GroupSelectionFormula>\n";
    out_ << in << "  <RecordSelectionFormula>" << FieldRef(tables) << " = {?Code} and " << FieldRef(tables)
         << " &gt;= CurrentDate - 30</RecordSelectionFormula>\n";
    const int groups = Between(0, 3);
    out_ << in << "  <Groups>\n";
    for (int g = 0; g < groups; ++g) out_ << in << "    <Group ConditionField=\"" << FieldRef(tables) << "\" />\n";
    out_ << in << "  </Groups>\n" << in << "  <SortFields />\n" << in << "  <FormulaFieldDefinitions>\n";
    for (int f = 0; f < formulas; ++f) {
      out_ << in << "    <FormulaFieldDefinition FormulaName=\"{@Formule" << f
           << "}\" Kind=\"FormulaField\" Name=\"Formule" << f << "\" NumberOfBytes=\"512\" ValueType=\"StringField\">";
      out_ << "if isnull(" << FieldRef(tables) << ") then &quot;—&quot; else " << FieldRef(tables) << " &amp; &quot; ‘"
           << f << "’ &quot; &amp; totext(" << FieldRef(tables) << ", 2)";
      if (f > 0) out_ << " &amp; {@Formule" << f - 1 << "}";
      out_ << "</FormulaFieldDefinition>\n";
    }
    out_ << in << "  </FormulaFieldDefinitions>\n" << in << "  <GroupNameFieldDefinitions>\n";
    for (int g = 0; g < groups; ++g) {
      const std::string ref = FieldRef(tables);
      out_ << in << "    <GroupNameFieldDefinition FormulaName=\"GroupName (" << ref << ")\" Group=\"Group #" << g + 1
           << "\" GroupNameFieldName=\"Group #" << g + 1 << " Name: " << ref
           << "\" Kind=\"GroupNameField\" Name=\"GroupName" << ref << "\" NumberOfBytes=\"256\" "
           << "ValueType=\"StringField\" />\n";
    }
    out_ << in << "  </GroupNameFieldDefinitions>\n" << in << "  <ParameterFieldDefinitions />\n";
    out_ << in << "  <RunningTotalFieldDefinitions>\n";
    if (Chance(25))
      out_ << in << "    <RunningTotalFieldDefinition EvaluationConditionType=\"NoCondition\" FormulaName=\"{#Cumul}\" "
           << "Kind=\"RunningTotalField\" Name=\"Cumul\" Operation=\"Sum\" ResetConditionType=\"NoCondition\" "
           << "SummarizedField=\"" << FieldRef(tables) << "\" ValueType=\"NumberField\" />\n";
    out_ << in << "  </RunningTotalFieldDefinitions>\n"
         << in << "  <SQLExpressionFields />\n"
         << in << "  <SummaryFields />\n"
         << in << "</DataDefinition>\n";
    out_ << in << "<CustomFunctions />\n";
    if (links)
      out_ << in << "<SubReportLinks>\n"
           << in << "  <SubReportLink LinkedParameterName=\"{?Pm-Main.Key}\" MainReportFieldName=\"{?DocKey@}\" "
           << "SubreportFieldName=\"{?Pm-Main.Key}\" />\n"
           << in << "</SubReportLinks>\n";

    static const char* const kAreas[] = {"ReportHeader", "PageHeader", "Detail", "ReportFooter", "PageFooter"};
    out_ << in << "<ReportDefinition>\n" << in << "  <Areas>\n";
    for (const char* kind : kAreas) {
      out_ << in << "    <Area Kind=\"" << kind << "\" Name=\"" << kind << "Area1\">\n";
      out_ << in << "      <AreaFormat EnableHideForDrillDown=\"False\" EnableKeepTogether=\"False\" "
           << "EnableNewPageAfter=\"False\" EnableNewPageBefore=\"False\" EnablePrintAtBottomOfPage=\"False\" "
           << "EnableResetPageNumberAfter=\"False\" EnableSuppress=\"False\" />\n";
      out_ << in << "      <Sections>\n";
      const int sections = Between(1, 3);
      for (int s = 0; s < sections; ++s) {
        out_ << in << "        <Section Height=\"300\" Kind=\"" << kind << "\" Name=\"" << kind << "Section" << s + 1
             << "\">\n"
             << in
             << "          <SectionFormat CssClass=\"\" EnableKeepTogether=\"False\" EnableNewPageAfter=\"False\" "
             << "EnableSuppress=\"False\" EnableSuppressIfBlank=\"False\">\n"
             << in << "            <BackgroundColor Name=\"White\" A=\"255\" R=\"255\" G=\"255\" B=\"255\" />\n"
             << in << "            <SectionAreaConditionFormulas"
             << (Chance(15) ? " EnableSuppress=\"isnull(" + FieldRef(tables) + ")\"" : "") << " />\n"
             << in << "          </SectionFormat>\n"
             << in << "          <ReportObjects>\n";
        const int objects = Between(0, 12 * scale_);
        for (int o = 0; o < objects; ++o) Object(tables, in + "            ", o, formulas);
        if (s == 0 && std::string(kind) == "ReportFooter") {
          for (int n = 1; n <= subreports; ++n)
            out_ << in << "            <SubreportObject Name=\"Subreport" << n
                 << "\" Kind=\"SubreportObject\" Top=\"0\" Left=\"0\" Width=\"11000\" Height=\"300\" "
                 << "SubreportName=\"Sous-état " << n << "\" EnableOnDemand=\"False\">\n"
                 << in << "              <ObjectFormatConditionFormulas />\n"
                 << in << "            </SubreportObject>\n";
        }
        out_ << in << "          </ReportObjects>\n" << in << "        </Section>\n";
      }
      out_ << in << "      </Sections>\n" << in << "    </Area>\n";
    }
    out_ << in << "  </Areas>\n" << in << "</ReportDefinition>\n";
  }

  void Object(const std::vector<Table>& tables, const std::string& in, int o, int formulas) {
    const int what = Between(1, 100);
    const std::string geometry = "Top=\"" + std::to_string(Between(0, 300)) + "\" Left=\"" +
                                 std::to_string(Between(0, 11000)) + "\" Width=\"1500\" Height=\"221\"";
    if (what <= 60) {
      const std::string source =
          Chance(75) ? FieldRef(tables) : "{@Formule" + std::to_string(Between(0, formulas - 1)) + "}";
      out_ << in << "<FieldObject Name=\"Field" << o << "\" Kind=\"FieldObject\" " << geometry << " DataSource=\""
           << source << "\">\n";
      Format(tables, in, true);
      out_ << in << "</FieldObject>\n";
    } else if (what <= 90) {
      out_ << in << "<TextObject Name=\"Text" << o << "\" Kind=\"TextObject\" " << geometry
           << " MaxNumberOfLines=\"0\">\n"
           << in << "  <Text>Libellé « " << o << " » – total €</Text>\n";
      Format(tables, in, false);
      out_ << in << "</TextObject>\n";
    } else {
      out_ << in << "<LineObject Name=\"Line" << o << "\" Kind=\"LineObject\" " << geometry
           << " Bottom=\"60\" EnableExtendToBottomOfSection=\"False\" LineStyle=\"SingleLine\" LineThickness=\"20\">\n"
           << in << "  <LineColor Name=\"Black\" A=\"255\" R=\"0\" G=\"0\" B=\"0\" />\n"
           << in << "  <Border BottomLineStyle=\"NoLine\" HasDropShadow=\"False\" LeftLineStyle=\"NoLine\">\n"
           << in << "    <BorderConditionFormulas />\n"
           << in << "  </Border>\n"
           << in << "  <ObjectFormatConditionFormulas />\n"
           << in << "</LineObject>\n";
    }
  }

  void Format(const std::vector<Table>& tables, const std::string& in, bool field) {
    out_
        << in << "  <Color Name=\"Black\" A=\"255\" R=\"0\" G=\"0\" B=\"0\" />\n"
        << in << "  <Font Bold=\"False\" FontFamily=\"Arial\" GdiCharSet=\"0\" Italic=\"False\" Name=\"Arial\" "
        << "Size=\"8\" SizeinPoints=\"8\" Strikeout=\"False\" Style=\"Regular\" Underline=\"False\" Unit=\"Point\" />\n"
        << in << "  <FontColorConditionFormulas"
        << (Chance(10) ? " Color=\"if " + FieldRef(tables) + " &lt; 0 then crRed else crBlack\"" : "") << " />\n"
        << in << "  <Border BottomLineStyle=\"NoLine\" HasDropShadow=\"False\" LeftLineStyle=\"NoLine\" "
        << "RightLineStyle=\"NoLine\" TopLineStyle=\"NoLine\">\n"
        << in << "    <BorderConditionFormulas />\n"
        << in << "    <BackgroundColor Name=\"Transparent\" A=\"0\" R=\"255\" G=\"255\" B=\"255\" />\n"
        << in << "    <BorderColor Name=\"Black\" A=\"255\" R=\"0\" G=\"0\" B=\"0\" />\n"
        << in << "  </Border>\n"
        << in << "  <ObjectFormat CssClass=\"\" EnableCanGrow=\"False\" EnableCloseAtPageBreak=\"True\" "
        << "EnableKeepTogether=\"True\" EnableSuppress=\"False\" HorizontalAlignment=\"LeftAlign\" />\n"
        << in << "  <ObjectFormatConditionFormulas"
        << (field && Chance(20) ? " DisplayString=\"totext(currentfieldvalue)\"" : "")
        << (Chance(10) ? " EnableSuppress=\"" + FieldRef(tables) + " = 0\"" : "") << " />\n";
  }

  std::mt19937 random_;
  int scale_;
  std::ostringstream out_;
};

}  // namespace

// The number after "label = " in a run log footer.
long FooterNumber(const std::string& footer, const std::string& label) {
  const std::size_t at = footer.find(label);
  if (at == std::string::npos) return -1;
  const std::size_t equals = footer.find('=', at);
  return std::atol(footer.c_str() + equals + 1);
}

struct OneAudit {
  double seconds = 0;
  long errors = 0;
  long unplaced = 0;
  long peakGrowthKiB = -1;  // resident memory the audit added at its peak; -1 where not known
};

// Writes a directory that holds these dumps as its report files (a dump
// read as a report file is read as a dump).
void WriteDumps(const std::filesystem::path& dir, const std::vector<std::string>& dumps) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "in");
  for (std::size_t i = 0; i < dumps.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Case%02zu.rpt", i);
    std::ofstream(dir / "in" / (dumps.size() == 1 ? std::string("Case.rpt") : name), std::ios::binary) << dumps[i];
  }
}

void WriteOneDump(const std::filesystem::path& dir, const std::string& dump) { WriteDumps(dir, {dump}); }

// Audits the directory WriteDumps wrote with `workers` workers; the best
// of `runs` runs, and with peakMemory the memory the first one added at its
// peak. With outputs, the run writes /JSON: and /SARIF: too.
// With recurse, the run has /RECURSE instead.
OneAudit AuditOneDump(const std::filesystem::path& dir, int runs, bool peakMemory, unsigned workers,
                      bool outputs = false, bool recurse = false) {
  const std::string dirArg = "/DIR:" + (dir / "in").string();
  const std::string outArg = "/OUT:" + (dir / "run.log").string();
  const std::string jsonArg = "/JSON:" + (dir / "run.json").string();
  const std::string sarifArg = "/SARIF:" + (dir / "run.sarif").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), jsonArg.c_str(), sarifArg.c_str(),
                                   nullptr};
  const char* const recursing[] = {"oskaran", dirArg.c_str(), outArg.c_str(), "/RECURSE", nullptr};
  OneAudit best;
  for (int run = 0; run < runs; ++run) {
    const long before =
        peakMemory && run == 0 && oskaran::bench::ResetPeakResident() ? oskaran::bench::StatusKiB("VmRSS") : -1;
    const auto start = Clock::now();
    if (recurse)
      RunAudit(recursing, workers, 4);
    else
      RunAudit(arguments, workers, outputs ? 5 : 3);
    const double seconds = SecondsSince(start);
    const long peak = oskaran::bench::StatusKiB("VmHWM");
    if (before >= 0 && peak >= 0) best.peakGrowthKiB = peak - before;
    if (run == 0 || seconds < best.seconds) best.seconds = seconds;
  }
  const std::string footer = oskaran::bench::Footer(dir / "run.log");
  best.errors = FooterNumber(footer, "Erreur de traitement");
  best.unplaced = FooterNumber(footer, "Zones non plac");
  return best;
}

// AuditOneDump in a process of its own (this program again, with
// --audit-one), as the tool runs: what earlier audits left in the heap
// (glibc moves its mmap threshold as large blocks are freed) would
// otherwise weigh on the next one.
// mode: peak, time, outputs (time, writing /JSON: and /SARIF:) or recurse
// (time, with /RECURSE).
OneAudit AuditOneDumpAlone(const std::filesystem::path& dir, int runs, const char* mode, unsigned workers) {
  std::string answer;
  OneAudit a;
  if (!oskaran::bench::RunAlone({"oskaran_bench_dumps", "--audit-one", dir.string(), std::to_string(runs), mode,
                                 std::to_string(workers)},
                                answer) ||
      std::sscanf(answer.c_str(), "%lf %ld %ld %ld", &a.seconds, &a.errors, &a.unplaced, &a.peakGrowthKiB) != 4) {
    std::fprintf(stderr, "the audit of %s in a process of its own failed\n", dir.c_str());
    std::exit(1);
  }
  return a;
}

OneAudit AuditOneDumpAlone(const std::filesystem::path& dir, int runs, bool peakMemory,
                           unsigned workers = oskaran::files::DefaultWorkers()) {
  return AuditOneDumpAlone(dir, runs, peakMemory ? "peak" : "time", workers);
}

// Whether a case's name holds the text given with --case (all when none).
bool Selected(const char* name, const std::string& only) { return std::string(name).find(only) != std::string::npos; }

// The middle value of values (the mean of the two middle ones when even).
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void PrintGrowth(const std::filesystem::path& root, const std::string& only, unsigned workers) {
  // Each audit runs once in a process of its own, as the tool does: runs
  // repeated in one process find the heap of the run before, warm below
  // glibc's trim threshold and given back above it, so a small size would
  // be timed warm and a large one cold.
  //
  // One audit of a small dump takes a few milliseconds, of the largest a
  // few tenths: too short for the clock of a busy machine. Each size's
  // folder holds as many copies of its dump as make one audit last at
  // least kLeast, and a time is the audit's over its copies. The copies go
  // one after another (one worker, or none): with more, the memory
  // admission would let more small dumps than large ones run at once, and
  // the ratio would tell that rather than the work.
  constexpr int kRounds = 9;
  constexpr double kLeast = 0.5;
  constexpr double kBound = 2.3;
  const unsigned copiesWorkers = std::min(workers, 1u);
  std::printf("\ngrowth: audit time per doubling of one dimension (bound %.1f per doubling), %u workers; "
              "each audit of a folder of copies of the dump lasting %.1f s at least, in a process of its own, "
              "%d rounds; seconds per copy\n",
              kBound, copiesWorkers, kLeast, kRounds);
  std::printf("%-40s %9s %10s %6s %9s %17s %7s %6s  %s\n", "case", "n", "dump KiB", "copies", "median s",
              "min-max s", "ratio", "bound", "errors/unplaced");
  double worstRatio = 0;
  for (const oskaran::bench::DoublingCase& c : oskaran::bench::DoublingCases()) {
    if (!Selected(c.name, only)) continue;
    struct Size {
      std::size_t n;
      double dumpKiB;
      std::filesystem::path dir;
      std::size_t copies;
      OneAudit last;
      std::vector<double> seconds;  // by round, per copy
    };
    std::vector<Size> sizes;
    for (std::size_t n = c.first; n <= c.last; n *= 2) {
      const std::string dump = c.dump(n);
      Size size{n, dump.size() / 1024.0, root / "growth" / std::to_string(n), 1, {}, {}};
      WriteOneDump(size.dir, dump);
      const double once = AuditOneDumpAlone(size.dir, 1, false, copiesWorkers).seconds;
      // At most 99 copies, and 192 MiB of them.
      const std::size_t byTime = static_cast<std::size_t>(std::ceil(kLeast / std::max(once, 1e-4)));
      const std::size_t byBytes = std::max<std::size_t>(1, (std::size_t{192} << 20) / std::max<std::size_t>(1, dump.size()));
      size.copies = std::clamp<std::size_t>(byTime, 1, std::min<std::size_t>(99, byBytes));
      if (size.copies > 1) WriteDumps(size.dir, std::vector<std::string>(size.copies, dump));
      sizes.push_back(std::move(size));
    }
    // The sizes taken in turn, round after round: a slow spell of the
    // machine then falls on neighbouring sizes alike rather than on one.
    for (int round = 0; round < kRounds; ++round) {
      for (Size& size : sizes) {
        size.last = AuditOneDumpAlone(size.dir, 1, false, copiesWorkers);
        size.seconds.push_back(size.last.seconds / static_cast<double>(size.copies));
      }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Size& size = sizes[i];
      const double median = Median(size.seconds);
      // The ratio is the median of the rounds' own ratios, each size over
      // the one before it timed just before it in the same round.
      char ratioText[16] = "";
      char boundText[16] = "";
      if (i > 0) {
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round)
          ratios.push_back(size.seconds[static_cast<std::size_t>(round)] /
                           sizes[i - 1].seconds[static_cast<std::size_t>(round)]);
        const double ratio = Median(ratios);
        // Below a few milliseconds for the whole folder the clock says more
        // than the work does.
        const bool measurable = Median(sizes[i - 1].seconds) * static_cast<double>(sizes[i - 1].copies) >= 0.002;
        if (measurable && ratio > worstRatio) worstRatio = ratio;
        std::snprintf(ratioText, sizeof ratioText, measurable ? "%.2f" : "(%.2f)", ratio);
        std::snprintf(boundText, sizeof boundText, "%.1f", kBound);
      }
      char spread[32];
      std::snprintf(spread, sizeof spread, "%.4f-%.4f", *std::min_element(size.seconds.begin(), size.seconds.end()),
                    *std::max_element(size.seconds.begin(), size.seconds.end()));
      std::printf("%-40s %9zu %10.0f %6zu %9.4f %17s %7s %6s  %ld/%ld\n", c.name, size.n, size.dumpKiB, size.copies,
                  median, spread, ratioText, boundText, size.last.errors, size.last.unplaced);
    }
    std::filesystem::remove_all(root / "growth");
  }
  std::printf("growth: largest ratio per doubling %.2f, bound %.1f (the median of the rounds' ratios; in "
              "parentheses after a folder's median under 2 ms)\n",
              worstRatio, kBound);
}

void PrintWorstCases(const std::filesystem::path& root, const std::string& only, unsigned workers) {
  constexpr double kBound = 4;  // the memory an audit adds over the largest dump the reader accepts
  std::printf("\nworst dumps near 16 MiB, %u workers (target under 5 s in Release, 60 s under the sanitizers; the "
              "memory an audit adds at its peak, bound %.0f times the largest dump the reader accepts, 64 MiB)\n",
              workers, kBound);
  std::printf("%-45s %10s %9s %9s %8s %6s %8s  %s\n", "case", "dump KiB", "seconds", "peak MiB", "/16 MiB", "bound",
              "/size", "errors/unplaced");
  long worstPeakKiB = 0;
  for (const oskaran::bench::WorstCase& c : oskaran::bench::WorstCases()) {
    if (!Selected(c.name, only)) continue;
    double dumpKiB = 0;
    {
      const std::string dump = c.dump();  // given back before the audit, so that its pages are not counted
      dumpKiB = dump.size() / 1024.0;
      WriteOneDump(root / "worst", dump);
    }
    const OneAudit a = AuditOneDumpAlone(root / "worst", 1, true, workers);
    worstPeakKiB = std::max(worstPeakKiB, a.peakGrowthKiB);
    std::printf("%-45s %10.0f %9.3f %9.1f %8.2f %6.0f %8.2f  %ld/%ld\n", c.name, dumpKiB, a.seconds,
                a.peakGrowthKiB / 1024.0, a.peakGrowthKiB / 16384.0, kBound, a.peakGrowthKiB / dumpKiB, a.errors,
                a.unplaced);
  }
  std::printf("worst: largest peak %.1f MiB (%.2f times 16 MiB, bound %.0f); the resident memory one audit adds at "
              "its peak (VmHWM over VmRSS before it, /proc/self)\n",
              worstPeakKiB / 1024.0, worstPeakKiB / 16384.0, kBound);
}

// The same dumps, one in each folder of a chain kLevels deep, against all
// in one folder, audited with /RECURSE: what the depth of a tree adds.
void PrintDeepTree(const std::filesystem::path& root, unsigned workers) {
  constexpr int kLevels = 1000;
  constexpr int kRounds = 9;
  constexpr double kBound = 1.3;
  DumpWriter writer(20261219);
  std::vector<std::string> dumps;
  for (int i = 0; i < kLevels; ++i) {
    int subreports = 0;
    dumps.push_back(writer.Write(i, subreports));
  }
  const std::filesystem::path flat = root / "flat";
  const std::filesystem::path deep = root / "deep";
  WriteDumps(flat, dumps);
  std::filesystem::create_directories(deep / "in");
  std::filesystem::path folder = deep / "in";
  for (int i = 0; i < kLevels; ++i) {
    std::ofstream(folder / "Case.rpt", std::ios::binary) << dumps[static_cast<std::size_t>(i)];
    folder /= "d";
    std::filesystem::create_directory(folder);
  }
  std::printf("\ndeep tree: %d dumps, one in each of %d nested folders, against all in one folder, /RECURSE, each "
              "audit in a process of its own, %d rounds paired\n",
              kLevels, kLevels, kRounds);
  for (const unsigned w : {0u, workers}) {
    std::vector<double> flatSeconds, deepSeconds, ratios;
    for (int round = 0; round < kRounds; ++round) {
      flatSeconds.push_back(AuditOneDumpAlone(flat, 1, "recurse", w).seconds);
      deepSeconds.push_back(AuditOneDumpAlone(deep, 1, "recurse", w).seconds);
      ratios.push_back(deepSeconds.back() / flatSeconds.back());
    }
    std::printf("%u workers: flat %.3f s, nested %.3f s (medians); nested / flat %.2f (median of the rounds' "
                "ratios; bound %.1f)\n",
                w, Median(flatSeconds), Median(deepSeconds), Median(ratios), kBound);
  }
  std::filesystem::remove_all(flat);
  std::filesystem::remove_all(deep);
}

// A folder of large dumps audited against its largest dump alone, each in
// a process of its own, with no workers and with the default ones.
void PrintFolderMemory(const std::filesystem::path& root) {
  constexpr int kDumps = 16;
  constexpr int kScale = 120;  // about 10 MiB a dump on average
  constexpr int kRuns = 3;
  std::vector<std::string> dumps;
  std::size_t largest = 0;
  double totalMiB = 0;
  // Dumps of 9 to 11 MiB, taken from the generator's as they come.
  for (unsigned seed = 7000; static_cast<int>(dumps.size()) < kDumps; ++seed) {
    DumpWriter writer(seed, kScale);
    int subreports = 0;
    std::string dump = writer.Write(static_cast<int>(dumps.size()), subreports);
    const double dumpMiB = dump.size() / 1048576.0;
    if (dumpMiB < 9 || dumpMiB > 11) continue;
    dumps.push_back(std::move(dump));
    totalMiB += dumpMiB;
    if (dumps.back().size() > dumps[largest].size()) largest = dumps.size() - 1;
  }
  const double largestMiB = dumps[largest].size() / 1048576.0;
  WriteOneDump(root / "memory-largest", dumps[largest]);
  WriteDumps(root / "memory-folder", dumps);
  dumps.clear();
  dumps.shrink_to_fit();

  std::printf("\nmemory: a folder of %d dumps (%.1f MiB, the largest %.1f MiB) against its largest alone; the "
              "resident memory an audit adds at its peak, the least and most of %d processes (target: the folder "
              "below 3 times its largest)\n",
              kDumps, totalMiB, largestMiB, kRuns);
  std::printf("%8s %22s %22s %14s %10s\n", "workers", "folder MiB (min-max)", "largest MiB (min-max)", "folder/largest",
              "folder s");
  for (const unsigned workers : {0u, oskaran::files::DefaultWorkers()}) {
    long folderLow = 1L << 40, folderHigh = 0, aloneLow = 1L << 40, aloneHigh = 0;
    double folderSeconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      const OneAudit folder = AuditOneDumpAlone(root / "memory-folder", 1, true, workers);
      const OneAudit alone = AuditOneDumpAlone(root / "memory-largest", 1, true, workers);
      folderLow = std::min(folderLow, folder.peakGrowthKiB);
      folderHigh = std::max(folderHigh, folder.peakGrowthKiB);
      aloneLow = std::min(aloneLow, alone.peakGrowthKiB);
      aloneHigh = std::max(aloneHigh, alone.peakGrowthKiB);
      folderSeconds = std::min(folderSeconds, folder.seconds);
    }
    char folderText[32], aloneText[32];
    std::snprintf(folderText, sizeof folderText, "%.1f-%.1f", folderLow / 1024.0, folderHigh / 1024.0);
    std::snprintf(aloneText, sizeof aloneText, "%.1f-%.1f", aloneLow / 1024.0, aloneHigh / 1024.0);
    std::printf("%8u %22s %22s %14.2f %10.3f\n", workers, folderText, aloneText,
                static_cast<double>(folderHigh) / static_cast<double>(aloneLow), folderSeconds);
  }
  std::printf("memory: folder/largest is the folder's highest peak over the largest's lowest\n");
  std::filesystem::remove_all(root / "memory-largest");
  std::filesystem::remove_all(root / "memory-folder");
}

// The audit of `files` generated dumps against parsing them alone.
int AuditCorpus(const std::filesystem::path& root, int files, unsigned workers) {
  const std::filesystem::path reports = root / "reports";
  std::filesystem::create_directory(reports);

  // A placeholder beside each dump that begins like a real report file.
  const std::string placeholder = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4088, '\0');
  auto start = Clock::now();
  DumpWriter writer(20261218);
  std::uintmax_t dumpBytes = 0;
  int subreports = 0;
  std::vector<std::string> paths, dumpPaths;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "R%05d", i);
    int subs = 0;
    const std::string dump = writer.Write(i, subs);
    subreports += subs;
    dumpBytes += dump.size();
    std::ofstream(reports / (std::string(name) + ".xml"), std::ios::binary) << dump;
    std::ofstream(reports / (std::string(name) + ".rpt"), std::ios::binary) << placeholder;
    paths.push_back((reports / (std::string(name) + ".rpt")).string());
    dumpPaths.push_back(DumpPathBeside(paths.back()));
  }
  const double generation = SecondsSince(start);
  const long peakBefore = PeakResidentKiB();

  const std::string dirArg = "/DIR:" + reports.string();
  const std::string outArg = "/OUT:" + (root / "run.log").string();
  const char* const arguments[] = {"oskaran", dirArg.c_str(), outArg.c_str(), nullptr};
  const std::string jsonArg = "/JSON:" + (root / "run.json").string();
  const std::string sarifArg = "/SARIF:" + (root / "run.sarif").string();
  const char* const withOutputs[] = {"oskaran", dirArg.c_str(), outArg.c_str(), jsonArg.c_str(), sarifArg.c_str(),
                                     nullptr};
  // Where-used: the engine reads more, the JSON and the CSV list it.
  const std::string usedArg = "/USED:" + (root / "run.csv").string();
  const char* const withUses[] = {"oskaran", dirArg.c_str(), outArg.c_str(), jsonArg.c_str(), usedArg.c_str(),
                                  nullptr};

  // The worker counts of the table, and the one of the headline figures.
  std::vector<unsigned> counts = {0, 1, 2, 4, 8};
  if (std::find(counts.begin(), counts.end(), workers) == counts.end()) {
    counts.push_back(workers);
    std::sort(counts.begin(), counts.end());
  }
  auto floorThreads = [](unsigned w) { return std::max(1u, w); };
  std::map<unsigned, Cost> audits, floors, outputs, outputsOver, uses;
  Cost reading;
  oskaran::platform::System readSystem;
  int status = 0;
  long peakAudit = 0;
  std::atomic<int> loaded{0};
  std::atomic<std::size_t> parsedNodes{0};
  // Each figure is the best of five rounds, every pass taken in turn in
  // each, so that a busy spell of the machine falls on all alike.
  // The cost of the outputs: each audit with them right after the same
  // audit without, the ratio of the two taken in each round, and the
  // median of those ratios besides the ratio of the best times.
  std::map<unsigned, std::vector<double>> pairedRatios, pairedOver;
  std::vector<double> usedRatios;  // /USED: and /JSON: over the plain audit
  // The same pair, each audit in a process of its own as the tool runs,
  // over the same reports (AuditOneDump reads the folder "in").
  const std::filesystem::path alone = root / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::create_directory_symlink(reports, alone / "in");
  std::vector<double> aloneRatios;
  for (int round = 0; round < 5; ++round) {
    {
      std::filesystem::remove(alone / "run.json");
      std::filesystem::remove(alone / "run.sarif");
      const double plain = AuditOneDumpAlone(alone, 1, "time", workers).seconds;
      const double withThem = AuditOneDumpAlone(alone, 1, "outputs", workers).seconds;
      aloneRatios.push_back(withThem / plain);
    }
    for (const unsigned w : counts) {
      const Cost plain = Time([&] { status = RunAudit(arguments, w); });
      audits[w].Keep(plain);
      if (round == 0 && w == workers) peakAudit = PeakResidentKiB();
      if (w == workers || w == 0) {
        // Each run writes its outputs afresh, as a job on a clean checkout
        // does: emptying 100 MB that the previous run left dirty in the
        // page cache costs the system, not the audit.
        std::filesystem::remove(root / "run.json");
        std::filesystem::remove(root / "run.sarif");
        const Cost withThem = Time([&] { RunAudit(withOutputs, w, 5); });
        outputs[w].Keep(withThem);
        pairedRatios[w].push_back(withThem.wall / plain.wall);
        // And over the files it left, as a second run on one checkout.
        const Cost overThem = Time([&] { RunAudit(withOutputs, w, 5); });
        outputsOver[w].Keep(overThem);
        pairedOver[w].push_back(overThem.wall / plain.wall);
      }
      if (w == workers) {
        std::filesystem::remove(root / "run.json");
        std::filesystem::remove(root / "run.csv");
        const Cost withUsed = Time([&] { RunAudit(withUses, w, 5); });
        uses[w].Keep(withUsed);
        usedRatios.push_back(withUsed.wall / plain.wall);
      }
      // Parsing alone, the floor of any audit: read each dump and hand it
      // to pugixml, nothing more, on as many threads as the workers.
      const unsigned threads = floorThreads(w);
      if (w == threads || w == 0)
        floors[threads].Keep(Time([&] {
          parsedNodes = 0;
          oskaran::bench::OnThreads(threads, dumpPaths.size(), [&](std::size_t i) { parsedNodes += ParseOnly(dumpPaths[i]); });
        }));
    }
    reading.Keep(Time([&] {
      loaded = 0;
      for (const std::string& path : paths) loaded += oskaran::dump::LoadReportDump(readSystem, path) ? 1 : 0;
    }));
  }
  const std::string footer = oskaran::bench::Footer(root / "run.log");

  const double mib = static_cast<double>(dumpBytes) / (1 << 20);
  std::printf("%s\n", oskaran::bench::MachineLine().c_str());
  std::printf(
      "dumps: %d report files, %d subreports, %.1f MiB of dumps (%.0f KiB each on average), written in %.1f s\n", files,
      subreports, mib, mib * 1024 / files, generation);
  std::printf("audit: status %d; totals of the run log (Windows-1252):\n%s", status, footer.c_str());
  const Cost& audit = audits[workers];
  std::printf("audit with %u workers: %.2f s, %.0f report files/s, %.0f reports (main and sub)/s, %.1f MiB/s of dumps\n",
              workers, audit.wall, files / audit.wall, (files + subreports) / audit.wall, mib / audit.wall);
  std::printf("times: best of 5 rounds; the floors (pugixml parse only, %zu top-level nodes) run in this process "
              "after files::KeepFreedMemory(), under the tool's allocator settings\n",
              parsedNodes.load());
  std::printf("\nscaling: the audit with W workers (the run's thread besides) against parse only on max(1, W) "
              "threads\n");
  std::printf("%7s %9s %9s %8s %11s %11s | %7s %9s %11s %9s\n", "workers", "seconds", "files/s", "speedup",
              "run thread", "process cpu", "threads", "parse s", "audit/parse", "(cpu)");
  for (const unsigned w : counts) {
    const Cost& a = audits[w];
    const Cost& f = floors[floorThreads(w)];
    std::printf("%7u %9.3f %9.0f %8.2f %11.3f %11.3f | %7u %9.3f %11.2f %9.2f\n", w, a.wall, files / a.wall,
                audits[0].wall / a.wall, a.runThread, a.cpu, floorThreads(w), f.wall, a.wall / f.wall, a.cpu / f.cpu);
  }
  const Cost& floorN = floors[floorThreads(workers)];
  const Cost& floor1 = floors[1];
  // Like for like: the audit on the threads it runs, the floor on as many.
  constexpr double kBound = 2.5;
  std::printf("\naudit with %u workers / parse only on %u threads: %.2f (bound %.1f); in processor time %.2f\n",
              workers, floorThreads(workers), audit.wall / floorN.wall, kBound, audit.cpu / floorN.cpu);
  std::printf("audit with 0 workers / parse only on one thread: %.2f (bound %.1f); in processor time %.2f\n",
              audits[0].wall / floor1.wall, kBound, audits[0].cpu / floor1.cpu);
  std::printf("eight workers / four: %.2f of the time (below 1 where eight are faster)\n",
              audits[8].wall / audits[4].wall);
  std::printf("reading to the model alone on one thread: %d dumps in %.2f s, / parse only on one thread: %.2f\n",
              loaded.load(), reading.wall, reading.wall / floor1.wall);
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  // The outputs' bound; with no worker they cannot leave the one thread,
  // and what they cost there is their building alone.
  constexpr double kOutputsBound = 1.10;
  std::vector<unsigned> outputWorkers = {workers};
  if (workers != 0) outputWorkers.push_back(0);
  for (const unsigned w : outputWorkers) {
    for (const bool over : {false, true}) {
      const Cost& with = (over ? outputsOver : outputs)[w];
      std::printf("audit with /JSON and /SARIF (%s), %u workers: %.2f s, / audit with %u workers: %.2f (bound "
                  "%.2f; paired in each round, median: %.2f); the run's own thread busy %.2f s of it\n",
                  over ? "over the files of the run before" : "written afresh", w, with.wall, w,
                  with.wall / audits[w].wall, kOutputsBound, median((over ? pairedOver : pairedRatios)[w]),
                  with.runThread);
    }
    if (w == workers)
      std::printf("the same pair, each audit in a process of its own as the tool runs, %u workers: median %.2f\n",
                  workers, median(aloneRatios));
  }
  std::printf("audit with /USED and /JSON (written afresh), %u workers: %.2f s, / audit with %u workers: %.2f "
              "(target 1.25 at most; paired in each round, median: %.2f)\n",
              workers, uses[workers].wall, workers, uses[workers].wall / audit.wall, median(usedRatios));
  std::printf("peak resident memory: %.1f MiB before the audit, %.1f MiB after the first with %u workers (ru_maxrss)\n",
              peakBefore / 1024.0, peakAudit / 1024.0, workers);

  return status;
}

int main(int argc, char** argv) {
  // --audit-one DIR RUNS peak|time|outputs WORKERS: one figure of a
  // process of its own, and a run to profile.
  if (argc == 6 && std::string(argv[1]) == "--audit-one") {
    oskaran::files::KeepFreedMemory();
    const std::string mode = argv[4];
    const OneAudit a = AuditOneDump(argv[2], std::max(1, std::atoi(argv[3])), mode == "peak",
                                    static_cast<unsigned>(std::max(0, std::atoi(argv[5]))), mode == "outputs",
                                    mode == "recurse");
    std::printf("%.9f %ld %ld %ld\n", a.seconds, a.errors, a.unplaced, a.peakGrowthKiB);
    return 0;
  }

  // The tool's allocator settings, before anything is measured.
  oskaran::files::KeepFreedMemory();
  int files = 3000;
  bool keep = false;
  bool corpus = false, growth = false, worst = false, memory = false, tree = false;
  std::string only;
  unsigned workers = oskaran::files::DefaultWorkers();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--case" && i + 1 < argc)
      only = argv[++i];
    else if (arg == "--workers" && i + 1 < argc)
      workers = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
    else if (arg == "--keep")
      keep = true;
    else if (arg == "--only-corpus")
      corpus = true;
    else if (arg == "--only-growth")
      growth = true;
    else if (arg == "--only-worst")
      worst = true;
    else if (arg == "--only-memory")
      memory = true;
    else if (arg == "--only-tree")
      tree = true;
    else
      files = std::max(1, std::atoi(argv[i]));
  }
  if (!corpus && !growth && !worst && !memory && !tree) corpus = growth = worst = memory = tree = true;

  std::string pattern = (std::filesystem::temp_directory_path() / "oskaran-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path root = pattern;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as soon as it is measured
  int status = 0;
  if (corpus) status = AuditCorpus(root, files, workers);
  if (memory) PrintFolderMemory(root);
  if (growth) PrintGrowth(root, only, workers);
  if (tree) PrintDeepTree(root, workers);
  if (worst) {
    PrintWorstCases(root, only, oskaran::files::DefaultWorkers());
    PrintWorstCases(root, only, 0);
  }

  if (keep)
    std::printf("kept %s\n", root.c_str());
  else
    std::filesystem::remove_all(root);
  return status;
}
