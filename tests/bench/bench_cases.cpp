#include "bench_cases.h"

#include <string_view>

namespace oskaran::bench {

namespace {

constexpr std::size_t kSectionObjects = 16384;  // objects per section, below the 16-bit index

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string Field(std::size_t i) { return "{T.F" + std::to_string(i) + "}"; }

// Objects spread over as many sections as the 16-bit index needs.
std::string Sections(const std::vector<std::string>& objects) {
  std::string out = "<Sections>";
  for (std::size_t from = 0; from < objects.size() || from == 0; from += kSectionObjects) {
    out += "<Section Name=\"S" + std::to_string(from) + "\"><ReportObjects>";
    for (std::size_t i = from; i < objects.size() && i < from + kSectionObjects; ++i) out += objects[i];
    out += "</ReportObjects></Section>";
  }
  return out + "</Sections>";
}

std::string Report(const std::string& selection, const std::string& sections, const std::string& subreports = "") {
  return "<Report><SubReports>" + subreports + "</SubReports><DataDefinition><RecordSelectionFormula>" + selection +
         "</RecordSelectionFormula></DataDefinition><ReportDefinition><Areas><Area Name=\"A\">" + sections +
         "</Area></Areas></ReportDefinition></Report>";
}

std::string Placed(const std::string& form) { return "<FieldObject Name=\"f\" DataSource=\"" + form + "\"/>"; }

std::string DistinctReferences(std::size_t n) {
  std::string selection;
  for (std::size_t i = 0; i < n; ++i) selection += Field(i) + " ";
  return selection;
}

std::string ReferencesAllPlaced(std::size_t n) {
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < n; ++i) objects.push_back(Placed(Field(i)));
  return Report(DistinctReferences(n), Sections(objects));
}

std::string ReferencesNonePlaced(std::size_t n) {
  return Report(DistinctReferences(n), Sections({Placed("{T.Placed}")}));
}

std::string ReferencesNoFieldPlaced(std::size_t n) { return Report(DistinctReferences(n), Sections({})); }

std::string ObjectsInOneSection(std::size_t n) {
  return Report("{T.F}", "<Sections><Section Name=\"S\"><ReportObjects>" + Repeat("<BoxObject Name=\"b\"/>", n) +
                             "</ReportObjects></Section></Sections>");
}

std::string ManySections(std::size_t n) {
  return Report("{T.F}", "<Sections>" +
                             Repeat("<Section Name=\"S\"><ReportObjects><BoxObject Name=\"b\"/></ReportObjects></Section>", n) +
                             "</Sections>");
}

std::string OneFieldManyTimes(std::size_t n) { return Report(Repeat("{T.F} ", n), Sections({Placed("{T.F}")})); }

std::string NestedBraces(std::size_t n) { return Report(Repeat("{", n) + "x" + Repeat("}", n), Sections({})); }

std::string UnbalancedBraces(std::size_t n) { return Report(Repeat("{", n) + "}", Sections({})); }

std::string SubreportNamedManyTimes(std::size_t n) {
  const std::string sub =
      "<Report Name=\"Sub\"><DataDefinition><RecordSelectionFormula>{T.A} {T.B}</RecordSelectionFormula>"
      "</DataDefinition><SubReportLinks><SubReportLink MainReportFieldName=\"{T.Key}\"/></SubReportLinks></Report>";
  return Report("{T.F}", Sections(std::vector<std::string>(n, "<SubreportObject Name=\"s\" SubreportName=\"Sub\"/>")),
                sub);
}

// Sixteen objects with names of n characters, each with a condition formula,
// so that every label and every recorded context is that long.
std::string LongNames(std::size_t n) {
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < 16; ++i)
    objects.push_back("<TextObject Name=\"" + std::string(n, static_cast<char>('a' + i)) +
                      "\"><FontColorConditionFormulas Color=\"" + Field(i) + "\"/></TextObject>");
  return Report("", Sections(objects));
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The most items the reader lets an audit go through, as one subreport of
// 1999 objects opened 49 times.
std::string WorstItemVisits() {
  const std::string sub = "<Report Name=\"Sub\"><ReportDefinition><Areas><Area Name=\"A\">" +
                          Sections(std::vector<std::string>(1999, "<BoxObject Name=\"b\"/>")) +
                          "</Area></Areas></ReportDefinition></Report>";
  return Report("{T.F}", Sections(std::vector<std::string>(49, "<SubreportObject Name=\"s\" SubreportName=\"Sub\"/>")),
                sub);
}

std::string WorstUnbalancedBraces() { return UnbalancedBraces(16 * kMiB - 300); }

// Opening braces that each start a reference with a dot: the keys grow with
// every brace until the report's references reach their bound.
std::string WorstNestedReferences() { return Report(Repeat("{a.", 5 * kMiB) + "}", Sections({Placed("{T.F}")})); }

// A subreport with 8 MiB of distinct references, named by many objects:
// each object has it checked again.
std::string WorstLongSubreportNamedManyTimes() {
  const std::string sub = "<Report Name=\"Sub\"><DataDefinition><RecordSelectionFormula>" +
                          DistinctReferences(700000) + "</RecordSelectionFormula></DataDefinition></Report>";
  return Report("{T.F}", Sections(std::vector<std::string>(40000, "<SubreportObject Name=\"s\" SubreportName=\"Sub\"/>")),
                sub);
}

// The most text the reader lets an audit scan: a subreport of 4 MiB of
// distinct references, one of them placed, checked four times.
std::string WorstSubreportTextAtItsBound() {
  const std::string sub = "<Report Name=\"Sub\"><DataDefinition><RecordSelectionFormula>" +
                          DistinctReferences(330000) +
                          "</RecordSelectionFormula></DataDefinition><ReportDefinition><Areas><Area Name=\"A\">" +
                          Sections({Placed("{T.F0}")}) + "</Area></Areas></ReportDefinition></Report>";
  return Report("{T.F}", Sections(std::vector<std::string>(4, "<SubreportObject Name=\"s\" SubreportName=\"Sub\"/>")),
                sub);
}

// One report of 16 MiB of distinct references, one of them placed: a run
// log line for every other one.
std::string WorstUnplacedReferences() { return ReferencesNonePlaced(1340000); }

// One object named with 16 MiB: 83 labels of that length.
std::string WorstLongName() {
  return Report("", Sections({"<TextObject Name=\"" + std::string(16 * kMiB - 400, 'n') +
                              "\"><FontColorConditionFormulas Color=\"{T.F}\"/></TextObject>"}));
}

// Long contexts recorded many times: one object with a 64 KiB name and a
// condition formula of a thousand references, in a subreport named by
// every object that fits.
std::string WorstLongContexts() {
  const std::string sub = "<Report Name=\"Sub\"><ReportDefinition><Areas><Area Name=\"A\">" +
                          Sections({"<TextObject Name=\"" + std::string(64 * 1024, 'n') +
                                    "\"><FontColorConditionFormulas Color=\"" + DistinctReferences(1000) +
                                    "\"/></TextObject>"}) +
                          "</Area></Areas></ReportDefinition></Report>";
  return Report("{T.F}", Sections(std::vector<std::string>(30000, "<SubreportObject Name=\"s\" SubreportName=\"Sub\"/>")),
                sub);
}

// 72,000 field objects as a designer writes them (position, size, empty
// condition holders), each placing a field the selection formula
// references: the model's objects, not its texts, fill the 16 MiB.
std::string WorstPlacedFields() {
  constexpr std::size_t kFields = 72000;
  std::vector<std::string> objects;
  objects.reserve(kFields);
  for (std::size_t i = 0; i < kFields; ++i)
    objects.push_back("<FieldObject Name=\"FieldObject" + std::to_string(i) +
                      "\" Kind=\"FieldObject\" Top=\"1800\" Left=\"8567\" Width=\"2283\" Height=\"221\" "
                      "DataSource=\"" + Field(i) + "\" CssClass=\"\"><FontColorConditionFormulas />"
                      "<ObjectFormatConditionFormulas /></FieldObject>");
  return Report(DistinctReferences(kFields), Sections(objects));
}

}  // namespace

const std::vector<DoublingCase>& DoublingCases() {
  static const std::vector<DoublingCase> cases = {
      {"distinct references, all placed", 2048, 65536, ReferencesAllPlaced},
      {"distinct references, none placed", 32768, 1 << 20, ReferencesNonePlaced},
      {"distinct references, no field placed", 32768, 1 << 20, ReferencesNoFieldPlaced},
      {"objects in one section", 1023, 32767, ObjectsInOneSection},
      {"sections", 1023, 32767, ManySections},
      {"one field referenced many times", 65536, 1 << 21, OneFieldManyTimes},
      {"nested braces", 1 << 16, 1 << 22, NestedBraces},
      {"unbalanced braces", 1 << 17, 1 << 23, UnbalancedBraces},
      {"subreport objects naming one subreport", 1536, 49152, SubreportNamedManyTimes},
      {"long names", 16384, 1 << 19, LongNames},
  };
  return cases;
}

const std::vector<WorstCase>& WorstCases() {
  static const std::vector<WorstCase> cases = {
      {"item visits at their bound", WorstItemVisits},
      {"16 MiB of unbalanced braces", WorstUnbalancedBraces},
      {"nested references up to their bound", WorstNestedReferences},
      {"an 8 MiB subreport named 40000 times", WorstLongSubreportNamedManyTimes},
      {"one 16 MiB name", WorstLongName},
      {"a subreport's texts checked up to their bound", WorstSubreportTextAtItsBound},
      {"16 MiB of distinct unplaced references", WorstUnplacedReferences},
      {"long contexts recorded again and again", WorstLongContexts},
      {"72000 placed field objects", WorstPlacedFields},
  };
  return cases;
}

}  // namespace oskaran::bench
