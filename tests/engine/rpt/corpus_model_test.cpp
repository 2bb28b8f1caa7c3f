// The report model read natively from the real report files of the shared
// corpus: equal to the model read from the dump beside it, where there is
// one, and consistent in itself for every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/dump/dump_reader.h"
#include "engine/rpt/rpt_reader.h"
#include "shared_files.h"
#include "test_system.h"

namespace oskaran::rpt {
namespace {

namespace fs = std::filesystem;
using testing::SharedCorpus;

// Where the dump cannot say what the file says, the comparison leaves out:
// - the order of the named formulas: the dump lists them sorted by name,
//   the file (and the runtime) in the order they were made; compared as
//   sets by name;
// - area condition formulas: the dump writes none, the file has them;
// - the record selection formula texts that the runtime rewrote when it
//   wrote the dump (below, by file): the same fields, another spelling;
// - line ends in the texts of elements (named formulas, selections): the
//   file keeps CR LF, which XML reads as LF; compared with CR LF read as LF
//   (attribute values, such as condition formulas, keep their CR).
// B1Budget_M.rpt: the dump's record selection is the runtime's rewrite,
// fully bracketed with double quotes; compared by the fields it names.
const std::set<std::string> kSelectionRewritten = {"B1Budget_M.rpt"};

std::string Lf(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The braced names a formula text refers to ({T.F}, {?P}, {@F}, ...).
std::set<std::string> BracedNames(const std::string& text) {
  std::set<std::string> names;
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    names.insert(text.substr(open, close - open + 1));
  }
  return names;
}

std::string Where(const std::string& report, const std::string& item) { return report + ": " + item; }

void ExpectSameField(const model::FieldDefinition& native, const model::FieldDefinition& dump, const std::string& at) {
  EXPECT_EQ(native.kind, dump.kind) << at << " " << dump.name;
  EXPECT_EQ(native.name, dump.name) << at;
  EXPECT_EQ(native.tableName, dump.tableName) << at;
  EXPECT_EQ(native.fieldName, dump.fieldName) << at;
}

void ExpectSameReport(const model::Report& native, const model::Report& dump, const std::string& file) {
  const std::string at = file + (dump.name.empty() ? "" : " / " + dump.name);
  EXPECT_EQ(native.name, dump.name) << at;
  if (kSelectionRewritten.contains(file)) {
    EXPECT_EQ(BracedNames(native.recordSelectionFormula), BracedNames(dump.recordSelectionFormula)) << at;
    EXPECT_NE(native.recordSelectionFormula, dump.recordSelectionFormula) << at << ": no longer rewritten";
  } else {
    EXPECT_EQ(Lf(native.recordSelectionFormula), dump.recordSelectionFormula) << Where(at, "record selection");
  }
  EXPECT_EQ(Lf(native.groupSelectionFormula), dump.groupSelectionFormula) << Where(at, "group selection");

  auto byName = [](std::vector<model::FormulaField> formulas) {
    std::sort(formulas.begin(), formulas.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return formulas;
  };
  const auto nativeFormulas = byName(native.formulaFields), dumpFormulas = byName(dump.formulaFields);
  ASSERT_EQ(nativeFormulas.size(), dumpFormulas.size()) << Where(at, "named formulas");
  for (std::size_t i = 0; i < dumpFormulas.size(); ++i) {
    EXPECT_EQ(nativeFormulas[i].name, dumpFormulas[i].name) << Where(at, "named formula");
    EXPECT_EQ(Lf(nativeFormulas[i].text), dumpFormulas[i].text) << Where(at, "named formula @" + dumpFormulas[i].name);
  }

  ASSERT_EQ(native.groupNameFields.size(), dump.groupNameFields.size()) << Where(at, "group name fields");
  for (std::size_t i = 0; i < dump.groupNameFields.size(); ++i) {
    const auto &n = native.groupNameFields[i], &d = dump.groupNameFields[i];
    EXPECT_EQ(n.kind, d.kind) << at;
    EXPECT_EQ(n.name, d.name) << at;
    EXPECT_EQ(n.groupLabel, d.groupLabel) << at;
    EXPECT_EQ(n.groupFormula, d.groupFormula) << at;
  }
  ASSERT_EQ(native.runningTotals.size(), dump.runningTotals.size()) << Where(at, "running totals");
  for (std::size_t i = 0; i < dump.runningTotals.size(); ++i) {
    EXPECT_EQ(native.runningTotals[i].name, dump.runningTotals[i].name) << at;
    EXPECT_EQ(native.runningTotals[i].firstFormula, dump.runningTotals[i].firstFormula) << at;
    EXPECT_EQ(native.runningTotals[i].secondFormula, dump.runningTotals[i].secondFormula) << at;
  }

  ASSERT_EQ(native.areas.size(), dump.areas.size()) << Where(at, "areas");
  for (std::size_t a = 0; a < dump.areas.size(); ++a) {
    const model::Area &na = native.areas[a], &da = dump.areas[a];
    EXPECT_EQ(na.name, da.name) << Where(at, "area " + std::to_string(a + 1));
    ASSERT_EQ(na.sections.size(), da.sections.size()) << Where(at, "area " + da.name);
    for (std::size_t s = 0; s < da.sections.size(); ++s) {
      const model::Section &ns = na.sections[s], &ds = da.sections[s];
      const std::string sectionAt = Where(at, "section " + ds.name);
      EXPECT_EQ(ns.name, ds.name) << sectionAt;
      EXPECT_EQ(ns.conditions, ds.conditions) << sectionAt;
      ASSERT_EQ(ns.objects.size(), ds.objects.size()) << sectionAt;
      for (std::size_t o = 0; o < ds.objects.size(); ++o) {
        const model::ReportObject &no = ns.objects[o], &dob = ds.objects[o];
        const std::string objectAt = Where(at, "object " + dob.name);
        EXPECT_EQ(no.name, dob.name) << sectionAt;
        EXPECT_EQ(no.kind, dob.kind) << objectAt;
        EXPECT_EQ(no.conditions, dob.conditions) << objectAt;
        if (dob.kind == engine::ObjectKind::kField || dob.kind == engine::ObjectKind::kBlobField) ExpectSameField(no.field, dob.field, objectAt);
        EXPECT_EQ(no.subreportName, dob.subreportName) << objectAt;
      }
    }
  }

  ASSERT_EQ(native.links.size(), dump.links.size()) << Where(at, "links");
  for (std::size_t i = 0; i < dump.links.size(); ++i)
    ExpectSameField(native.links[i].mainReportField, dump.links[i].mainReportField, Where(at, "link"));

  ASSERT_EQ(native.subreports.size(), dump.subreports.size()) << Where(at, "subreports");
  for (std::size_t i = 0; i < dump.subreports.size(); ++i) ExpectSameReport(native.subreports[i], dump.subreports[i], file);
}

std::vector<fs::path> ReportFiles(const fs::path& directory) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file() && entry.path().extension() == ".rpt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CorpusModel, BoyumReportsReadNativelyAsTheirDumpsSay) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  int pairs = 0;
  for (const fs::path& rpt : ReportFiles(SharedCorpus() / "boyum")) {
    fs::path xml = rpt;
    xml.replace_extension(".xml");
    if (!fs::exists(xml)) continue;
    ++pairs;
    SCOPED_TRACE(rpt.filename().string());
    const auto native = LoadReportFile(testing::RealSystem(), rpt.string());
    const auto dump = dump::LoadReportDump(testing::RealSystem(), xml.string());
    ExpectSameReport(*native, *dump, rpt.filename().string());
  }
  EXPECT_EQ(pairs, 6);
}

// What the engine hands out must hang together: every subreport object
// names a subreport that is there, and every field object has a source.
void ExpectConsistent(const model::Report& report, const model::Report& main, const std::string& at) {
  for (const model::Area& a : report.areas)
    for (const model::Section& s : a.sections)
      for (const model::ReportObject& o : s.objects) {
        if (o.kind == engine::ObjectKind::kField || o.kind == engine::ObjectKind::kBlobField) {
          EXPECT_NE(static_cast<int>(o.field.kind), 0) << at << ": " << o.name;
          EXPECT_FALSE(o.field.name.empty()) << at << ": " << o.name;
          if (o.field.kind == engine::FieldKind::kDatabase) {
            EXPECT_FALSE(o.field.tableName.empty() || o.field.fieldName.empty()) << at;
          }
        }
        if (o.kind == engine::ObjectKind::kSubreport) {
          const bool found = std::any_of(main.subreports.begin(), main.subreports.end(),
                                         [&](const model::Report& sub) { return sub.name == o.subreportName; });
          EXPECT_TRUE(found) << at << ": " << o.name << " names " << o.subreportName;
        }
      }
  for (const model::Report& sub : report.subreports) ExpectConsistent(sub, main, at + " / " + sub.name);
}

TEST(CorpusModel, EveryReportFileReadsAndHangsTogether) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  std::size_t files = 0;
  for (const char* folder : {"boyum", "rpt-samples"}) {
    for (const fs::path& rpt : ReportFiles(SharedCorpus() / folder)) {
      ++files;
      try {
        const auto report = LoadReportFile(testing::RealSystem(), rpt.string());
        ExpectConsistent(*report, *report, rpt.filename().string());
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  EXPECT_EQ(files, 8u + 91u);
}

}  // namespace
}  // namespace oskaran::rpt
